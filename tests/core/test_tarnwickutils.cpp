// Where the settings live. Each test points XDG_DATA_HOME (and HOME) at its
// own temporary folder, so nothing touches the real data folder.
#include "ScopedEnv.h"
#include "IniFile.h"
#include "tarnwickUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {


// Members are initialised in the order they are declared, so tmp must come before home and data,
// whose initialisers call tmp.filePath; the two ScopedEnv members come after and read both
// strings.
class DataFolderTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString home = tmp.filePath("home");
    QString data = tmp.filePath("home/xdg/data"); // not there yet: parents are missing too
    // QFile::encodeName gives the path in the local 8-bit encoding, the form an environment
    // variable holds.
    ScopedEnv homeEnv{"HOME", QFile::encodeName(home)};
    ScopedEnv xdgEnv{"XDG_DATA_HOME", QFile::encodeName(data)};
};

TEST_F(DataFolderTest, LocalAppDataFollowsXdgDataHomeAndCreatesNothing)
{
    struct Row {
        const char* name;
        QByteArray xdg;
        QString expected;
    };
    // Each expected value is a cleaned absolute path with no trailing separator. The last two rows
    // fall back to home + "/.local/share", built from HOME, because XDG_DATA_HOME gives no usable
    // absolute path.
    const std::vector<Row> rows = {
        {"XDG_DATA_HOME as is", QFile::encodeName(data), data},
        {"trailing separator dropped", QFile::encodeName(data + "/"), data},
        {"doubled separators cleaned", QFile::encodeName(tmp.path() + "//home/xdg//data"), data},
        {"unset: ~/.local/share", QByteArray(), home + "/.local/share"},
        {"relative is ignored: ~/.local/share", "relative/data", home + "/.local/share"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // This ScopedEnv is declared inside the loop body, so it lives for one row only and is
        // gone before the next row starts.
        ScopedEnv env("XDG_DATA_HOME", r.xdg);
        EXPECT_EQ(LocalAppData(), r.expected);
    }
    // After all five rows, HOME itself still does not exist. This shows that LocalAppData only
    // computes a path and never creates a folder.
    EXPECT_FALSE(QFileInfo::exists(home));
}

TEST_F(DataFolderTest, AppDataFolderCreatesTheFolderAndItsParents)
{
    // The fixture left home, xdg and data missing, so AppDataFolder must create the "Tarnwick"
    // folder and every missing parent, not just the last level.
    EXPECT_EQ(AppDataFolder(), data + "/Tarnwick");
    EXPECT_TRUE(QFileInfo(data + "/Tarnwick").isDir());
}

TEST_F(DataFolderTest, AppDataFolderLeavesAnExistingFolderAlone)
{
    const QString folder = data + "/Tarnwick";
    ASSERT_TRUE(QDir().mkpath(folder));
    // An unusual mode and an existing file are set up so that any re-creation or chmod by
    // AppDataFolder would show in the checks below.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    QFile keep(folder + "/tarnwick.ini");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("[Settings]\nLastDump=#5\n");
    keep.close();

    EXPECT_EQ(AppDataFolder(), folder);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0750));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"tarnwick.ini"}));
}

TEST_F(DataFolderTest, OpenIniFileNamesTheFileInTheDataFolderAndCreatesItOnFirstWrite)
{
    const QString expected = data + "/Tarnwick/tarnwick.ini";
    std::unique_ptr<IniFile> ini(OpenIniFile("tarnwick.ini"));
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->FileName(), expected);
    EXPECT_TRUE(QFileInfo(data + "/Tarnwick").isDir());
    // Opening only names the file. Neither the open nor a read of a missing key writes it.
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(ini->ReadString("Settings", "LastDump", "none"), "none");
    EXPECT_FALSE(QFileInfo::exists(expected));

    ini->WriteString("Settings", "LastDump", "#12");
    EXPECT_TRUE(QFileInfo(expected).isFile());
    // A second, separate IniFile is used for the read-back, so the value must come from the file
    // rather than from the first object.
    EXPECT_EQ(std::unique_ptr<IniFile>(OpenIniFile("tarnwick.ini"))->ReadString("Settings", "LastDump", ""), "#12");
}

// A folder that cannot be created is not reported at once; the first write
// to the settings file reports it with the file's full name.
TEST_F(DataFolderTest, UncreatableFolderFailsOnTheFirstWrite)
{
    // blocker is a plain file. Any folder below home/blocker therefore cannot be created.
    ASSERT_TRUE(QDir().mkpath(home));
    QFile blocker(home + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(home + "/blocker/data"));

    // The path is still returned even though creating it fails.
    EXPECT_EQ(AppDataFolder(), home + "/blocker/data/Tarnwick");
    std::unique_ptr<IniFile> ini(OpenIniFile("tarnwick.ini"));
    // A read of the missing file gives the default and throws nothing.
    EXPECT_EQ(ini->ReadString("Connection", "Server", "dflt"), "dflt");
    try {
        ini->WriteString("Connection", "Server", "h:1");
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + home + "/blocker/data/Tarnwick/tarnwick.ini");
    }
}

} // namespace

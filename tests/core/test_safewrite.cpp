// The one write path of the session and settings files: a full disk, a folder
// in the way or any other failure leaves the old file whole, no temporary file
// behind, and says the system's reason; a success is really on disk, with the
// rights asked for.
#include "FullDisk.h"
#include "SafeWrite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "QStringPrint.h"

namespace {

// Returns the literal "<missing>" when the file cannot be opened, so a check against expected text
// fails visibly instead of matching an empty file.
QByteArray ReadRaw(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncates and writes the bytes; the ASSERT macros in this void helper end only the helper, but
// gtest still marks the test failed, so a failed setup write is never silent.
void WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Uses lstat, so a symbolic link is described itself and not its target; if lstat fails, the
// zero-initialised struct comes back with st_mode and st_ino both 0.
struct stat Stat(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Every name in the folder, hidden ones too: a temporary file left behind shows.
QStringList Names(const QString& folder)
{
    // Sorted by name, so lists compare in a fixed order: a folder holding "target" and "filler"
    // gives {"filler", "target"}.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The system's text for an errno, in the local encoding; the write path is expected to put this
// same text after ": " in its message.
QString Reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Every 64th byte, starting at index 0, is a newline, so a size of 300 gives newlines at 0, 64,
// 128, 192 and 256; the different fill characters keep old and new texts apart.
QByteArray Text(qsizetype size, char fill)
{
    QByteArray bytes(size, fill);
    for (qsizetype i = 0; i < size; i += 64)
        bytes[i] = '\n';
    return bytes;
}

// Each test gets a fresh temporary folder that is removed after it; "target" inside it is named
// but not created.
class SafeWriteTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Initialised from tmp, so it works only because tmp is declared first and is therefore
    // constructed first.
    QString path = tmp.filePath("target");
};

// QSaveFile in Qt 6.4 reported these written and left an empty or short file.
TEST_F(SafeWriteTest, PastTheFileSizeLimitTheOldFileStaysWholeAndTheReasonIsSaid)
{
    // limit is the byte limit handed to FileSizeLimit and size is the length of the new text; "all
    // but the last byte fits" asks for 10000 bytes under a limit of 9999.
    struct Row {
        const char* name;
        rlim_t limit;
        qsizetype size;
    };
    const std::vector<Row> rows = {
        {"not one byte fits, a small text", 0, 300},
        {"half fits", 4096, 100000},
        {"all but the last byte fits", 9999, 10000},
        {"a text larger than any buffer", 100000, 1000000},
    };
    // The 5000-byte old text is rewritten before each row, so every row starts from the same whole
    // file.
    const QByteArray old = Text(5000, 'o');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteRaw(path, old);
        const QByteArray text = Text(row.size, 'n');
        // Preset so that a failure which leaves the message untouched still shows up in the exact
        // comparison below.
        QString error = QStringLiteral("(unchanged)");
        bool ok = true;
        {
            // The limit lives only inside these braces, so the checks and the next row's 5000-byte
            // WriteRaw run without it; a 4096-byte limit would otherwise make that setup write
            // fail.
            FileSizeLimit limit(row.limit);
            ASSERT_TRUE(limit.Set());
            ok = SafeWrite::WriteFile(path, text, 0600, &error);
        }
        EXPECT_FALSE(ok);
        // The exact form is "Unable to write <path>: <reason>", here with the reason for EFBIG.
        EXPECT_EQ(error, "Unable to write " + path + ": " + Reason(EFBIG));
        EXPECT_EQ(ReadRaw(path), old);
        // Only "target" may be left in the folder: no temporary file stays after a failed write.
        EXPECT_EQ(Names(tmp.path()), QStringList{"target"});
    }
    // The same texts without the limit are written: the limit was the cause.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray text = Text(row.size, 'n');
        // Called without the error argument, which the call leaves optional; the texts from the
        // first loop now go through whole.
        EXPECT_TRUE(SafeWrite::WriteFile(path, text, 0600));
        EXPECT_EQ(ReadRaw(path), text);
    }
}

TEST_F(SafeWriteTest, OnAFullTmpfsTheOldFileStaysWholeAndTheReasonIsSaid)
{
    const QString disk = tmp.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    // A 256 KiB mount inside the temporary folder; the test is skipped with the reason from Why()
    // when it cannot be mounted.
    SmallTmpfs tmpfs(disk, 256 * 1024);
    if (!tmpfs.Mounted())
        GTEST_SKIP() << tmpfs.Why().toStdString();
    const QString file = disk + "/target";
    // The 20000-byte old text is written before the disk is filled, so it has to survive every
    // failed write that follows.
    const QByteArray old = Text(20000, 'o');
    WriteRaw(file, old);
    ASSERT_TRUE(FillUp(disk + "/filler"));

    // Sizes run from a single byte up to 1000000 bytes, more than the whole 256 KiB mount.
    for (const qsizetype size : {qsizetype(1), qsizetype(300), qsizetype(20000), qsizetype(1000000)}) {
        SCOPED_TRACE(size);
        QString error;
        EXPECT_FALSE(SafeWrite::WriteFile(file, Text(size, 'n'), SafeWrite::KeepRights, &error));
        EXPECT_EQ(error, "Unable to write " + file + ": " + Reason(ENOSPC));
        EXPECT_EQ(ReadRaw(file), old);
        // The filler and the old file are the only names, so no temporary file is left even when
        // the disk is full.
        EXPECT_EQ(Names(disk), QStringList({"filler", "target"}));
    }
    // Removing the filler frees the space, and the same 20000-byte size then succeeds, so the
    // earlier failures came from the full disk.
    ASSERT_TRUE(QFile::remove(disk + "/filler"));
    EXPECT_TRUE(SafeWrite::WriteFile(file, Text(20000, 'n'), SafeWrite::KeepRights));
    EXPECT_EQ(ReadRaw(file), Text(20000, 'n'));
}

TEST_F(SafeWriteTest, APathItCannotWriteIsAFailureThatChangesNothing)
{
    // A plain file that later rows try to use as a folder.
    WriteRaw(tmp.filePath("plain"), "x");
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("folder")));
    // The file inside must survive a write aimed at the folder itself.
    WriteRaw(tmp.filePath("folder/inside"), "kept");
    struct Row {
        const char* name;
        QString path;
        QString says;
    };
    // says is the expected end of the message: a system reason for each row except the empty path,
    // which gets the program's own text.
    const std::vector<Row> rows = {
        {"a folder at the path", tmp.filePath("folder"), Reason(EISDIR)},
        {"no such folder", tmp.filePath("none/target"), Reason(ENOENT)},
        {"a file where the folder should be", tmp.filePath("plain/target"), Reason(ENOTDIR)},
        {"a name too long for a temporary file beside it", tmp.filePath(QString(250, 'n')), Reason(ENAMETOOLONG)},
        {"no name", QString(), "no file name"},
    };
    // Taken once and compared after all the rows, so no row may add or remove any name.
    const QStringList before = Names(tmp.path());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        EXPECT_FALSE(SafeWrite::WriteFile(row.path, "new", 0600, &error));
        // Only the ending is checked, so the message may begin with any text as long as it names
        // the path.
        EXPECT_TRUE(error.endsWith(row.says)) << error.toStdString();
        EXPECT_TRUE(error.contains(row.path)) << error.toStdString();
    }
    EXPECT_EQ(Names(tmp.path()), before);
    EXPECT_EQ(Names(tmp.filePath("folder")), QStringList{"inside"});
    EXPECT_EQ(ReadRaw(tmp.filePath("plain")), "x");
}

TEST_F(SafeWriteTest, TheNewFileHasTheRightsAskedForAndReplacesTheOldOneWhole)
{
    struct Row {
        const char* name;
        int rights;
        std::optional<mode_t> oldMode; // none: no file yet
        mode_t umask;
        mode_t expected;
    };
    // expected follows from the rights and the mask: an explicit 0600 comes out as 0600 whatever
    // the umask, and a new file with KeepRights comes out as 0666 & ~027 = 0640, or as 0666 when
    // there is no umask.
    const std::vector<Row> rows = {
        {"user-only, new, usual umask", 0600, std::nullopt, 022, 0600},
        {"user-only over a file others may read", 0600, 0644, 022, 0600},
        {"user-only with no umask at all", 0600, std::nullopt, 0, 0600},
        {"kept: the old file's rights", SafeWrite::KeepRights, 0640, 022, 0640},
        {"kept: a new file as open() makes it", SafeWrite::KeepRights, std::nullopt, 027, 0640},
        {"kept: a new file with no umask", SafeWrite::KeepRights, std::nullopt, 0, 0666},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows without an old mode must start with no file at all.
        QFile::remove(path);
        // Stays 0 when there is no old file; any real file's inode differs from it.
        ino_t oldInode = 0;
        if (row.oldMode) {
            // The old text is longer than "new", so a write in place without truncation would
            // leave a tail that ReadRaw would show.
            WriteRaw(path, "old text that is longer than the new one");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *row.oldMode), 0);
            oldInode = Stat(path).st_ino;
        }
        // The process mask is set for this one call and restored before the checks, so later rows
        // and tests run with the original mask.
        const mode_t oldMask = ::umask(row.umask);
        QString error;
        const bool ok = SafeWrite::WriteFile(path, "new", row.rights, &error);
        ::umask(oldMask);
        EXPECT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(ReadRaw(path), "new");
        // & 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky
        // bits.
        EXPECT_EQ(Stat(path).st_mode & 07777, row.expected);
        EXPECT_NE(Stat(path).st_ino, oldInode); // renamed over, never written in place
        EXPECT_EQ(Names(tmp.path()), QStringList{"target"});
    }
}

// A settings file linked into someone's dotfiles stays a link.
TEST_F(SafeWriteTest, ASymbolicLinkStaysALinkAndItsTargetGetsTheText)
{
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("dotfiles")));
    const QString target = tmp.filePath("dotfiles/real.ini");
    WriteRaw(target, "old");
    // Makes path a symbolic link that points to the file in dotfiles.
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_TRUE(SafeWrite::WriteFile(path, "new", SafeWrite::KeepRights));
    // Stat uses lstat, so this sees the link itself and not the file it points to.
    EXPECT_TRUE(S_ISLNK(Stat(path).st_mode));
    EXPECT_EQ(ReadRaw(target), "new");
    // No temporary file is left beside the link's target either.
    EXPECT_EQ(Names(tmp.filePath("dotfiles")), QStringList{"real.ini"});
}

TEST_F(SafeWriteTest, MissingFoldersAreMadeUserOnlyAndAFileInTheWayIsSaid)
{
    const QString deep = tmp.filePath("a/b/c");
    // With the mask at 0, the 0700 found below can only come from MakeUserFolder and not from the
    // umask.
    const mode_t oldMask = ::umask(0);
    EXPECT_TRUE(SafeWrite::MakeUserFolder(deep));
    ::umask(oldMask);
    // Every level that was made, including the two in between, must be 0700.
    for (const char* folder : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(Stat(tmp.filePath(folder)).st_mode & 07777, mode_t(0700)) << folder;
    EXPECT_TRUE(SafeWrite::MakeUserFolder(deep)); // there already

    // The existing folder is opened to 0755 so the next call can show that existing folders are
    // not touched.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.filePath("a")).constData(), 0755), 0);
    EXPECT_TRUE(SafeWrite::MakeUserFolder(tmp.filePath("a/d")));
    EXPECT_EQ(Stat(tmp.filePath("a")).st_mode & 07777, mode_t(0755)); // an existing folder is left as it is

    WriteRaw(tmp.filePath("plain"), "x");
    QString error;
    EXPECT_FALSE(SafeWrite::MakeUserFolder(tmp.filePath("plain/sub"), &error));
    // The message names the first part of the path that blocks, "plain", rather than the requested
    // "plain/sub", with the reason for ENOTDIR.
    EXPECT_EQ(error, "Unable to create the folder " + tmp.filePath("plain") + ": " + Reason(ENOTDIR));
}

} // namespace

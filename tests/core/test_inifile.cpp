// The settings file is edited by hand and by the program alike, so these
// tests work on raw bytes: what a read finds, and exactly what a write leaves.
#include "FullDisk.h"
#include "IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>
#include <ostream>

#include "QStringPrint.h"

namespace {

// ASSERT_* in a void helper returns only from this helper, not from the test, so a failed write
// here shows up later as a content mismatch.
void WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadRaw(const QString& path)
{
    QFile f(path);
    // A missing file reads as "<missing>" rather than as empty bytes, so it never equals an
    // expected empty file or any real content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns 0 when stat fails; the tests compare inodes to tell whether a write replaced the file or
// left it alone.
ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

mode_t Mode(const QString& path)
{
    struct stat st {};
    // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
    // bits, so a plain 0600 file compares equal to mode_t(0600).
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Each test gets its own fresh temporary directory, which is removed with the fixture; path can
// use dir because it is declared after it and so initialised after it.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("tarnwick.ini"));
};

// Marker default: no test ever stores this text, so getting it back from ReadString means the key
// was not found.
const QString kDef = QStringLiteral("<def>");

// Mixes LF and CR LF endings, invalid UTF-8, a key before any section, a repeated [Connection], a
// 3000-byte value and a last line without a line end; several tests depend on these exact bytes,
// so any edit changes their expectations.
QByteArray HandWritten()
{
    return QByteArray("orphan=before any section\n"
                      "; written by hand\r\n"
                      "garbage line without equals\r\n"
                      "\xff\xfe not UTF-8\r\n"
                      "[Connection]\r\n"
                      "Server=moo.example.org:7777\r\n"
                      "server=shadowed duplicate\r\n"
                      "Login= spaced value \r\n"
                      "EmptyVal=\r\n"
                      "\r\n"
                      "[Test]\n"
                      "#12:foo=look me\n"
                      ";semi=colon key\n"
                      "[bracket=x]\n"
                      "a=b=c\n"
                      " spaced key =v\n"
                      "#12:FOO=second\n"
                      "[Settings]\n"
                      "LastDump=#99\n"
                      "Long=")
        + QByteArray(3000, 'x')
        + QByteArray("\n"
                     "[ Padded ]\n"
                     "k=v\n"
                     "[Connection]\n"
                     "Extra=in a repeated section\n"
                     "Server=shadowed by the first section\n"
                     "notaheader]\n"
                     "[also not a header\n"
                     "last=no final newline");
}

// One lookup case; value holds kDef when the key must be absent.
struct ReadRow {
    const char* name;
    QString section;
    QString key;
    QString value; // kDef: absent
};

// All rows read from one IniFile built on HandWritten(); for example, Long has 3000 'x' in the
// file and the row expects 2047 of them back.
TEST_F(IniFileTest, ReadsHandWrittenFile)
{
    WriteRaw(path, HandWritten());
    IniFile ini(path);
    const std::vector<ReadRow> rows = {
        {"CR LF line: CR not in the value", "Connection", "Server", "moo.example.org:7777"},
        {"case-insensitive section and key", "cOnNeCtIoN", "SERVER", "moo.example.org:7777"},
        {"value not trimmed", "Connection", "Login", " spaced value "},
        {"empty value", "Connection", "EmptyVal", ""},
        {"missing key", "Connection", "Missing", kDef},
        {"missing section", "Nowhere", "Server", kDef},
        {"key from a repeated section", "Connection", "Extra", "in a repeated section"},
        {"key before any section belongs to none", "", "orphan", kDef},
        {"garbage line is no key", "Connection", "garbage line without equals", kDef},
        {"key #12:foo, first duplicate wins", "Test", "#12:foo", "look me"},
        {"key beginning with ;", "Test", ";semi", "colon key"},
        {"[bracket=x] is a key line", "Test", "[bracket", "x]"},
        {"split at the first =", "Test", "a", "b=c"},
        {"key not trimmed", "Test", " spaced key ", "v"},
        {"trimmed spelling does not match", "Test", "spaced key", kDef},
        {"section name not trimmed", " Padded ", "k", "v"},
        {"trimmed section name does not match", "Padded", "k", kDef},
        {"line ending in ] is no header", "Connection", "notaheader]", kDef},
        {"last line without a line end", "Connection", "last", "no final newline"},
        {"value cut to 2047 characters", "Settings", "Long", QString(2047, QLatin1Char('x'))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ini.ReadString(r.section, r.key, kDef), r.value);
        // ValueExists must agree with ReadString: true exactly when the row expects a real value
        // instead of kDef.
        EXPECT_EQ(ini.ValueExists(r.section, r.key), r.value != kDef);
    }
}

// Header matching is case-insensitive but not trimmed: " Padded " exists, "Padded" does not, and
// the "[bracket=x]" line counts as a key rather than a header.
TEST_F(IniFileTest, SectionExists)
{
    WriteRaw(path, HandWritten());
    IniFile ini(path);
    const std::vector<std::pair<QString, bool>> rows = {
        {"Connection", true}, {"SETTINGS", true},      {"Test", true},  {" Padded ", true},
        {"Padded", false},    {"bracket", false},      {"[bracket", false}, {"Nowhere", false},
        {"", false},          {"also not a header", false},
    };
    for (const auto& [section, exists] : rows) {
        SCOPED_TRACE(qPrintable(section));
        EXPECT_EQ(ini.SectionExists(section), exists);
    }
}

// A read of a missing file must fall back to defaults and must not create the file; the last check
// proves nothing was written.
TEST_F(IniFileTest, MissingFileReadsAsDefault)
{
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Connection", "Server", kDef), kDef);
    EXPECT_FALSE(ini.ValueExists("Connection", "Server"));
    EXPECT_FALSE(ini.SectionExists("Connection"));
    EXPECT_FALSE(QFile::exists(path));
}

// The byte order mark must not become part of the name "A" on reading, and a write must keep it at
// the start of the file.
TEST_F(IniFileTest, ByteOrderMarkIsNotPartOfTheFirstHeader)
{
    WriteRaw(path, "\xEF\xBB\xBF[A]\r\nk=1\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", "k", kDef), "1");
    ini.WriteString("A", "k", "2");
    EXPECT_EQ(ReadRaw(path), QByteArray("\xEF\xBB\xBF[A]\r\nk=2\r\n"));
}

// 2046 'y' plus a surrogate pair makes 2048 UTF-16 units; a cut at 2047 would split the pair, so
// the expected result drops the whole pair and keeps 2046 units.
TEST_F(IniFileTest, ValueLengthLimitNeverSplitsACharacter)
{
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    IniFile ini(path);
    ini.WriteString("S", "exact", QString(2047, QLatin1Char('y')));
    ini.WriteString("S", "pair", QString(2046, QLatin1Char('y')) + face + "tail");
    EXPECT_EQ(ini.ReadString("S", "exact", kDef).size(), 2047);
    EXPECT_EQ(ini.ReadString("S", "pair", kDef), QString(2046, QLatin1Char('y')));
}

// The same object sees the hand edit and then the deletion, so reads must not rely on anything
// kept from an earlier read or write.
TEST_F(IniFileTest, EveryReadSeesAHandEdit)
{
    IniFile ini(path);
    ini.WriteString("Connection", "Server", "old:1");
    EXPECT_EQ(ini.ReadString("Connection", "Server", kDef), "old:1");
    WriteRaw(path, "[Connection]\nServer=edited:2\n");
    EXPECT_EQ(ini.ReadString("Connection", "Server", kDef), "edited:2");
    QFile::remove(path);
    EXPECT_EQ(ini.ReadString("Connection", "Server", kDef), kDef);
}

// line holds the exact bytes expected between "[Test]\n" and the final "\n".
struct RoundTripRow {
    const char* name;
    QString key;
    QString value;
    QByteArray line; // as it must appear in the file
};

// Characters that do not break the line structure, such as comment marks, brackets, outer blanks,
// tabs and control bytes, must be stored and read back unchanged.
TEST_F(IniFileTest, KeysAndValuesRoundTripLiterally)
{
    const std::vector<RoundTripRow> rows = {
        {"#12:foo", "#12:foo", "look me", "#12:foo=look me"},
        {"key beginning with ;", ";x", "y", ";x=y"},
        {"key beginning with [", "[x", "y", "[x=y"},
        {"key [x] with value", "[x]", "y", "[x]=y"},
        {"key and value with outer blanks", " k ", " v ", " k = v "},
        {"empty key", "", "v", "=v"},
        {"empty value", "k", "", "k="},
        {"value with =", "k", "a=b", "k=a=b"},
        {"value beginning with [ and ending with ]", "k", "[v]", "k=[v]"},
        {"value beginning with ;", "k", ";v", "k=;v"},
        {"non-ASCII key and value", QString::fromUtf8("cl\u00e9"), QString::fromUtf8("\u00fcn\u00efc\u00f6d\u00e9 \u263a"),
         "cl\xc3\xa9=\xc3\xbcn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 \xe2\x98\xba"},
        {"tab and control characters kept", "k\tk", "\x01v\t", "k\tk=\x01v\t"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Starting from no file makes the expected bytes exactly one header and one LF-ended line.
        QFile::remove(path);
        // Separate temporary objects write and read, so the round trip must go through the file
        // and not through anything held in memory.
        IniFile(path).WriteString("Test", r.key, r.value);
        EXPECT_EQ(ReadRaw(path), "[Test]\n" + r.line + "\n");
        EXPECT_EQ(IniFile(path).ReadString("Test", r.key, kDef), r.value);
    }
}

// readBack is what a lookup with the original section and key returns, which differs from value
// when the value itself was mapped.
struct CleanRow {
    const char* name;
    QString section;
    QString key;
    QString value;
    QByteArray file;  // what is written
    QString readBack; // read with the same (unclean) names
};

// "=" in a key and line breaks anywhere would break the file's structure; they
// are mapped to "_" and blanks, the same way when writing and when looking up.
TEST_F(IniFileTest, StructureBreakingCharactersAreReplaced)
{
    const std::vector<CleanRow> rows = {
        {"= in key becomes _", "Test", "a=b", "v", "[Test]\na_b=v\n", "v"},
        {"LF in key becomes blank", "Test", "a\nb", "v", "[Test]\na b=v\n", "v"},
        {"CR LF in value become blanks", "Test", "k", "x\r\ny", "[Test]\nk=x  y\n", "x  y"},
        {"= in section becomes _", "S=1", "k", "v", "[S_1]\nk=v\n", "v"},
        {"LF in section becomes blank", "S\n[T]", "k", "v", "[S [T]]\nk=v\n", "v"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(path);
        IniFile ini(path);
        ini.WriteString(r.section, r.key, r.value);
        EXPECT_EQ(ReadRaw(path), r.file);
        EXPECT_EQ(ini.ReadString(r.section, r.key, kDef), r.readBack);
        EXPECT_TRUE(ini.ValueExists(r.section, r.key));
    }
}

struct EditRow {
    const char* name;
    QByteArray before;
    QString section;
    QString key;
    QString value;
    QByteArray after;
};

TEST_F(IniFileTest, WriteChangesOnlyItsOwnLine)
{
    const std::vector<EditRow> rows = {
        {"new file", "<none>", "S", "k", "v", "[S]\nk=v\n"},
        {"existing key, CR LF kept", "[S]\r\nk=old\r\n; note\r\n", "S", "k", "new", "[S]\r\nk=new\r\n; note\r\n"},
        {"key keeps its spelling", "[s]\nKEY=1\n", "S", "key", "2", "[s]\nKEY=2\n"},
        {"first duplicate changes", "[A]\nk=1\nK=2\n", "A", "k", "3", "[A]\nk=3\nK=2\n"},
        {"new key after the section's last key line", "[A]\na=1\n\n; comment\n[B]\nb=1\n", "A", "c", "3",
         "[A]\na=1\nc=3\n\n; comment\n[B]\nb=1\n"},
        {"new key in a section without keys", "[A]\n; only comment\n[B]\n", "A", "c", "3",
         "[A]\nc=3\n; only comment\n[B]\n"},
        {"new key after a last line without line end", "[A]\na=1", "A", "c", "3", "[A]\na=1\nc=3\n"},
        {"new key after a final bare CR", "[A]\r\na=1\r", "A", "c", "3", "[A]\r\na=1\r\nc=3\r\n"},
        {"new key uses the file's CR LF", "[A]\r\na=1\r\n[B]\r\n", "A", "c", "3", "[A]\r\na=1\r\nc=3\r\n[B]\r\n"},
        {"new key goes into the first of repeated sections", "[A]\na=1\n[B]\n[a]\nz=9\n", "A", "y", "2",
         "[A]\na=1\ny=2\n[B]\n[a]\nz=9\n"},
        {"key of a repeated section changes there", "[A]\na=1\n[B]\n[a]\nz=9\n", "A", "z", "0",
         "[A]\na=1\n[B]\n[a]\nz=0\n"},
        {"new section appended", "[A]\na=1\n", "B", "b", "2", "[A]\na=1\n[B]\nb=2\n"},
        {"new section after a last line without line end", "[A]\na=1", "B", "b", "2", "[A]\na=1\n[B]\nb=2\n"},
        {"new section in an empty file", "", "B", "b", "2", "[B]\nb=2\n"},
        {"orphan key is not in section \"\"", "k=1\n", "", "k", "2", "k=1\n[]\nk=2\n"},
        {"garbage and invalid UTF-8 kept", "\xff junk\r\n[A]\r\nnoise\r\na=1\r\n", "A", "a", "\xc3\xa9",
         "\xff junk\r\n[A]\r\nnoise\r\na=\xc3\xa9\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(path);
        if (r.before != "<none>")
            WriteRaw(path, r.before);
        IniFile(path).WriteString(r.section, r.key, QString::fromUtf8(r.value.toUtf8()));
        EXPECT_EQ(ReadRaw(path), r.after);
    }
}

// The expected bytes come from the original with only one line swapped, so any other change, such
// as normalised line endings or the 3000-byte value being cut, makes the test fail.
TEST_F(IniFileTest, WriteKeepsEveryOtherLineOfTheHandWrittenFile)
{
    const QByteArray before = HandWritten();
    WriteRaw(path, before);
    IniFile ini(path);
    ini.WriteString("connection", "server", "new.example.org:8888");
    QByteArray expected = before;
    expected.replace("Server=moo.example.org:7777\r\n", "Server=new.example.org:8888\r\n");
    EXPECT_EQ(ReadRaw(path), expected);
    EXPECT_EQ(ini.ReadString("Connection", "Server", kDef), "new.example.org:8888");
    // The long value was only cut on reading, never in the file.
    EXPECT_TRUE(ReadRaw(path).contains("Long=" + QByteArray(3000, 'x') + "\n"));
}

// value is unused here; deletion is case-insensitive and removes every matching line in every copy
// of the section, but leaves the same key in other sections alone.
TEST_F(IniFileTest, DeleteKey)
{
    const std::vector<EditRow> rows = {
        {"only line of the key", "[A]\r\na=1\r\nb=2\r\n", "A", "a", "", "[A]\r\nb=2\r\n"},
        {"every duplicate, in repeated sections too", "[A]\nk=1\nx=0\nK=2\n[B]\nk=b\n[a]\nk=3\n", "a", "K", "",
         "[A]\nx=0\n[B]\nk=b\n[a]\n"},
        {"last line without line end", "[A]\nb=2\na=1", "A", "a", "", "[A]\nb=2\n"},
        {"other sections' key untouched", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "", "[A]\nk=1\n[B]\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        WriteRaw(path, r.before);
        IniFile ini(path);
        ini.DeleteKey(r.section, r.key);
        EXPECT_EQ(ReadRaw(path), r.after);
        EXPECT_FALSE(ini.ValueExists(r.section, r.key));
    }
}

// Unchanged inode and bytes show that deleting a key or section that is not there leaves the file
// untouched.
TEST_F(IniFileTest, DeletingAnAbsentKeyWritesNothing)
{
    WriteRaw(path, "[A]\na=1\n");
    const ino_t before = Inode(path);
    IniFile ini(path);
    ini.DeleteKey("A", "missing");
    ini.DeleteKey("Missing", "a");
    EXPECT_EQ(Inode(path), before); // a write would have renamed a new file over it
    EXPECT_EQ(ReadRaw(path), QByteArray("[A]\na=1\n"));

    // The object is created before plainfile exists; its path then lies under a regular file, so
    // any real write would fail, yet deleting from a file that cannot even be read must not throw.
    IniFile unwritable(dir.filePath("plainfile/tarnwick.ini"));
    WriteRaw(dir.filePath("plainfile"), "x");
    EXPECT_NO_THROW(unwritable.DeleteKey("Connection", "Login"));
}

// Besides the new inode and the kept 0600 mode, the listing with hidden files shows that no
// temporary file is left beside the result.
TEST_F(IniFileTest, WriteReplacesTheFileAtOnceAndKeepsItsMode)
{
    WriteRaw(path, "[A]\na=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const ino_t before = Inode(path);
    IniFile(path).WriteString("A", "a", "2");
    EXPECT_NE(Inode(path), before); // a new file renamed over the old one
    EXPECT_EQ(Mode(path), mode_t(0600));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"tarnwick.ini"}));
}

// Three targets: the parent is a regular file, the target is a directory, and a 250-byte name
// whose temporary name, 250 plus 7 bytes, passes the 255-byte limit.
TEST_F(IniFileTest, FailedWriteThrowsWithTheFullNameAndLeavesTheFile)
{
    // Runs as root too: permission bits would not stop root, these do.
    WriteRaw(dir.filePath("plainfile"), "x");
    const QString underFile = dir.filePath("plainfile/tarnwick.ini");
    const QString isDir = dir.filePath("adir");
    ASSERT_TRUE(QDir(dir.path()).mkdir("adir"));
    // The temporary file's name ("<name>.XXXXXX") would exceed the 255-byte
    // limit, while the file itself exists: the write fails with a file present.
    const QString longName = dir.filePath(QString(250, QLatin1Char('n')));
    WriteRaw(longName, "[A]\r\na=1\r\n");

    for (const QString& target : {underFile, isDir, longName}) {
        SCOPED_TRACE(qPrintable(target.right(40)));
        IniFile ini(target);
        try {
            ini.WriteString("A", "a", "2");
            ADD_FAILURE() << "no exception";
        } catch (const EIniFileException& e) {
            // Message() and what() must both name the full path given to the object.
            EXPECT_EQ(e.Message(), "Unable to write to " + target);
            EXPECT_EQ(QString::fromUtf8(e.what()), "Unable to write to " + target);
        }
    }
    EXPECT_EQ(ReadRaw(longName), QByteArray("[A]\r\na=1\r\n"));
    // Deleting a key that does exist must also throw on this target, and the file must keep its
    // bytes.
    EXPECT_THROW(IniFile(longName).DeleteKey("A", "a"), EIniFileException);
    EXPECT_EQ(ReadRaw(longName), QByteArray("[A]\r\na=1\r\n"));
    EXPECT_TRUE(QFileInfo(isDir).isDir());
}

// Qt 6.4's QSaveFile reported such a write done and left an empty settings
// file: the login, the trusted certificates and every setting gone.
TEST_F(IniFileTest, AFullDiskThrowsAndLeavesTheFileWhole)
{
    const QByteArray old = HandWritten();
    // limit is the rlim_t value handed to FileSizeLimit; row names say how much of the rewritten
    // file fits under it, and the expected reason uses EFBIG, the error for writing past the file
    // size limit.
    struct Row {
        const char* name;
        rlim_t limit;
        std::function<void(IniFile&)> write;
    };
    const std::vector<Row> rows = {
        {"a new value, not one byte fits", 0, [](IniFile& ini) { ini.WriteString("Connection", "Server", "x:1"); }},
        {"a new value, part fits", 1024, [](IniFile& ini) { ini.WriteString("New", "Key", "value"); }},
        {"a deleted key, part fits", 2048, [](IniFile& ini) { ini.DeleteKey("Connection", "Login"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteRaw(path, old);
        IniFile ini(path);
        // The default "(no exception)" makes a missing throw show up readably in the failure
        // output instead of as an empty message.
        QString message = "(no exception)", reason;
        {
            FileSizeLimit limit(row.limit);
            ASSERT_TRUE(limit.Set());
            try {
                row.write(ini);
            } catch (const EIniFileException& e) {
                message = e.Message();
                reason = e.Reason();
            }
        }
        EXPECT_EQ(message, "Unable to write to " + path);
        // Reason() must carry the errno text, while Message() gives only the path.
        EXPECT_EQ(reason, "Unable to write " + path + ": " + QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_EQ(ReadRaw(path), old);
        // No temporary file may be left behind after the failed write.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"tarnwick.ini"}));
    }
}

// Unlike the size limit above, this test hits a real out-of-space device and expects ENOSPC; it is
// skipped, with Why()'s text, when the 64 KiB tmpfs cannot be mounted.
TEST_F(IniFileTest, OnAFullTmpfsAWriteThrowsAndLeavesTheFileWhole)
{
    const QString disk = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    SmallTmpfs tmpfs(disk, 64 * 1024);
    if (!tmpfs.Mounted())
        GTEST_SKIP() << tmpfs.Why().toStdString();
    const QString file = disk + "/tarnwick.ini";
    WriteRaw(file, HandWritten());
    ASSERT_TRUE(FillUp(disk + "/filler"));
    IniFile ini(file);
    try {
        ini.WriteString("Connection", "Server", "x:1");
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + file);
        EXPECT_EQ(e.Reason(), "Unable to write " + file + ": " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }
    EXPECT_EQ(ReadRaw(file), HandWritten());
    // Only the filler and the untouched settings file remain, so the failed attempt left no
    // partial temporary file taking space.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "tarnwick.ini"}));
    ASSERT_TRUE(QFile::remove(disk + "/filler"));
    // After space is freed, the same object must write successfully, so the failure left nothing
    // behind that blocks later writes.
    ini.WriteString("Connection", "Server", "x:1");
    EXPECT_EQ(ini.ReadString("Connection", "Server", kDef), "x:1");
}

// The working directory is changed only while the object is built and then restored.
TEST_F(IniFileTest, RelativeNameIsMadeAbsolute)
{
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    IniFile ini(QStringLiteral("rel.ini"));
    // Restoring the directory before the write means the file can only land in dir if the name was
    // made absolute at construction.
    QDir::setCurrent(saved);
    EXPECT_EQ(ini.FileName(), QDir(dir.path()).absoluteFilePath("rel.ini"));
    ini.WriteString("A", "a", "1");
    EXPECT_TRUE(QFile::exists(dir.filePath("rel.ini")));
}

} // namespace

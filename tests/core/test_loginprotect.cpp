// The stored login command: it must read back for its owner, never for a
// different key, never after tampering, and the key must never be readable by
// anyone else.
#include "IniFile.h"
#include "LoginProtect.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sodium.h>

#include <ostream>
#include <sys/stat.h>
#include <vector>

#include "QStringPrint.h"

namespace {

// Returns the permission bits, including setuid, setgid and sticky through the 07777 mask. It
// returns mode_t(-1) when stat fails, which never equals 0600, so a missing file fails every mode
// check.
mode_t Mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing file reads like
// an empty one.
QByteArray ReadRaw(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the bytes, then sets the mode with chmod, which unlike file creation is not reduced by
// the umask. The ASSERTs end only this helper, not the calling test.
void WriteRaw(const QString& path, const QByteArray& bytes, mode_t mode = 0600)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// umask returns the previous mask, and the destructor puts it back so one test's mask does not
// reach later tests.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t m) : m_old(::umask(m)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

class LoginProtectTest : public ::testing::Test {
protected:
    // sodium_init returns 0 when it initializes, 1 when already initialized and -1 on failure,
    // hence the check for at least 0.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }

    // Seals arbitrary bytes with the key in keyFile, the way Protect would.
    QString SealRaw(const QByteArray& message)
    {
        // The key is read straight from the file, so this works only after Protect has created a
        // 32-byte key there.
        const QByteArray key = ReadRaw(keyFile);
        EXPECT_EQ(key.size(), 32);
        // The layout is the nonce, then the secretbox output: 24 nonce bytes, 16 tag bytes and the
        // message. For example, 1 byte of message gives 41 bytes. This lets tests seal bytes
        // Protect would never produce, such as invalid UTF-8.
        QByteArray out(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
        auto* p = reinterpret_cast<unsigned char*>(out.data());
        randombytes_buf(p, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(p + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message.constData()),
                              quint64(message.size()), p, reinterpret_cast<const unsigned char*>(key.constData()));
        return QString::fromLatin1(out.toBase64());
    }

    // dir is declared before keyFile, so it exists when keyFile's initializer asks it for a path.
    // The folder and key go away with the fixture.
    QTemporaryDir dir;
    QString keyFile = dir.filePath("login.key");
};

TEST_F(LoginProtectTest, RoundTrip)
{
    // The rows cover an empty string, non-ASCII text up to a character outside the BMP, a leading
    // U+FEFF and edge blanks that must survive unchanged, and 5000 characters.
    const std::vector<std::pair<const char*, QString>> rows = {
        {"empty", QString()},
        {"plain connect command", "connect wizard s3cret"},
        {"non-ASCII", QString::fromUtf8("connect J\u00f6rg p\u00e4ssw\u00f6rd \u263a \xF0\x9F\x98\x80")},
        {"leading U+FEFF kept", QString::fromUtf8("\xEF\xBB\xBFx")},
        {"blanks and tabs kept", " \tconnect a b \t"},
        {"long", QString(5000, QLatin1Char('p'))},
    };
    for (const auto& [name, plain] : rows) {
        SCOPED_TRACE(name);
        const QString stored = LoginProtect::Protect(plain, keyFile);
        // Below 8 characters the clear text could appear inside the Base64 by chance, so only
        // longer rows are checked.
        if (plain.size() >= 8) { // the clear text must not show
            EXPECT_FALSE(stored.contains(plain));
        }
        const auto back = LoginProtect::Unprotect(stored, keyFile);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);
    }
}

TEST_F(LoginProtectTest, StoredTextIsStandardPaddedBase64OfNonceAndCiphertext)
{
    static const QRegularExpression standard(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    // 0, 1 and 2 bytes of text give 40, 41 and 42 sealed bytes: "==", "=" and
    // no padding.
    const std::vector<std::pair<QString, QString>> rows = {{"", "=="}, {"a", "="}, {"ab", ""}};
    for (const auto& [plain, padding] : rows) {
        SCOPED_TRACE(qPrintable(plain));
        for (int i = 0; i < 20; ++i) { // random bytes: give "+" and "/" a chance to show up
            const QString stored = LoginProtect::Protect(plain, keyFile);
            EXPECT_TRUE(standard.match(stored).hasMatch()) << stored.toStdString();
            // Padded Base64 always has a length divisible by 4.
            EXPECT_EQ(stored.size() % 4, 0);
            // The text must end with exactly the expected padding. For "ab" the padding is empty,
            // and the second test then forbids any '=' at all.
            EXPECT_TRUE(stored.endsWith(padding) && !stored.endsWith(padding + "="));
            const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            ASSERT_TRUE(decoded);
            // The size is 24 nonce bytes, 16 tag bytes and the UTF-8 text, for example 40 + 2 = 42
            // for "ab".
            EXPECT_EQ(decoded.decoded.size(), 24 + 16 + plain.toUtf8().size());
            // Encoding the decoded bytes again must give the same text, which rules out forms that
            // decode but are not what toBase64 writes.
            EXPECT_EQ(QString::fromLatin1(decoded.decoded.toBase64()), stored);
        }
    }
}

// Two seals of the same text differ because the nonce is fresh each time, and both still open.
TEST_F(LoginProtectTest, EachProtectUsesAFreshNonce)
{
    const QString a = LoginProtect::Protect("connect me pw", keyFile);
    const QString b = LoginProtect::Protect("connect me pw", keyFile);
    EXPECT_NE(a, b);
    EXPECT_EQ(LoginProtect::Unprotect(a, keyFile), QString("connect me pw"));
    EXPECT_EQ(LoginProtect::Unprotect(b, keyFile), QString("connect me pw"));
}

TEST_F(LoginProtectTest, KeyFileIsCreatedWithMode0600WhateverTheUmask)
{
    // The masks range from no bits to all bits. With 0777 a plain create would grant no
    // permissions, yet the key must end at 0600 and 32 bytes each time. The old key is removed
    // first, so every pass creates it.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277), mode_t(0777)}) {
        SCOPED_TRACE(mask);
        QFile::remove(keyFile);
        {
            ScopedUmask um(mask);
            LoginProtect::Protect("x", keyFile);
        }
        EXPECT_EQ(Mode(keyFile), mode_t(0600));
        EXPECT_EQ(ReadRaw(keyFile).size(), 32);
    }
}

// A key loosened to 0644 keeps its bytes through another Protect, goes back to 0600 and still
// opens the earlier text.
TEST_F(LoginProtectTest, ExistingKeyIsKeptAndTightenedTo0600)
{
    const QString stored = LoginProtect::Protect("connect a b", keyFile);
    const QByteArray key = ReadRaw(keyFile);
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), 0644), 0);

    LoginProtect::Protect("other", keyFile);
    EXPECT_EQ(Mode(keyFile), mode_t(0600));
    EXPECT_EQ(ReadRaw(keyFile), key);
    EXPECT_EQ(LoginProtect::Unprotect(stored, keyFile), QString("connect a b"));

    // Reading tightens too: the key should not stay exposed until the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), 0604), 0);
    EXPECT_EQ(LoginProtect::Unprotect(stored, keyFile), QString("connect a b"));
    EXPECT_EQ(Mode(keyFile), mode_t(0600));
}

TEST_F(LoginProtectTest, KeyFileOfTheWrongSizeIsReplaced)
{
    // Empty, 10-byte and 33-byte key files at 0644 are each replaced by a 32-byte key at 0600 that
    // opens what was just sealed. Afterwards the folder holds only login.key, hidden files
    // included, so no other file is left beside it.
    for (const QByteArray& bad : {QByteArray(), QByteArray(10, 'k'), QByteArray(33, 'k')}) {
        SCOPED_TRACE(bad.size());
        WriteRaw(keyFile, bad, 0644);
        const QString stored = LoginProtect::Protect("connect x y", keyFile);
        EXPECT_EQ(ReadRaw(keyFile).size(), 32);
        EXPECT_EQ(Mode(keyFile), mode_t(0600));
        EXPECT_EQ(LoginProtect::Unprotect(stored, keyFile), QString("connect x y"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"login.key"}));
    }
}

TEST_F(LoginProtectTest, UnprotectFailures)
{
    const QString good = LoginProtect::Protect("connect wizard s3cret", keyFile);
    QByteArray sealed = QByteArray::fromBase64(good.toLatin1());
    // These flip the low bit of the last byte and the top bit of the first nonce byte, so only
    // authentication can catch the change.
    QByteArray flippedCipher = sealed;
    flippedCipher[flippedCipher.size() - 1] = char(flippedCipher.back() ^ 1);
    QByteArray flippedNonce = sealed;
    flippedNonce[0] = char(flippedNonce[0] ^ 0x80);

    struct Row {
        const char* name;
        QString text;
    };
    // 39 bytes cannot hold the 24-byte nonce and 16-byte tag. 40 bytes keep the nonce and the
    // first 16 sealed bytes, which do not authenticate an empty message. The last four rows seal
    // invalid UTF-8 with the right key, so they open and must fail on decoding.
    const std::vector<Row> rows = {
        {"empty", ""},
        {"not Base64", "not base64!!"},
        {"blank before valid Base64", " " + good},
        {"garbage after valid Base64", good + "x"},
        {"line break inside", good.left(8) + "\n" + good.mid(8)},
        {"non-Latin-1 character", good.left(8) + QChar(0x4E2D) + good.mid(9)},
        {"39 bytes: shorter than nonce and tag", QString::fromLatin1(sealed.left(39).toBase64())},
        {"nonce and tag only, tag wrong", QString::fromLatin1(sealed.left(40).toBase64())},
        {"ciphertext byte flipped", QString::fromLatin1(flippedCipher.toBase64())},
        {"nonce byte flipped", QString::fromLatin1(flippedNonce.toBase64())},
        {"one byte cut off", QString::fromLatin1(sealed.chopped(1).toBase64())},
        {"URL-safe alphabet", QString::fromLatin1(sealed.toBase64(QByteArray::Base64UrlEncoding))},
        {"invalid UTF-8: 0xFF", SealRaw("\xff")},
        {"invalid UTF-8: overlong NUL", SealRaw("\xc0\x80")},
        {"invalid UTF-8: encoded surrogate", SealRaw("\xed\xa0\x80")},
        {"invalid UTF-8: truncated sequence", SealRaw("ab\xe2\x82")},
    };
    // The URL-safe row equals the good text when the sealed bytes encode without '+' or '/', which
    // is why equal rows are skipped below.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A row equal to the good text would test nothing.
        if (r.text == good)
            continue;
        EXPECT_EQ(LoginProtect::Unprotect(r.text, keyFile), std::nullopt);
    }
    // The good text still reads: the failures came from the rows, not the key.
    EXPECT_EQ(LoginProtect::Unprotect(good, keyFile), QString("connect wizard s3cret"));
    // Raw-sealed valid UTF-8 opens, so the invalid-UTF-8 rows fail on their bytes and not on
    // SealRaw's layout.
    EXPECT_EQ(LoginProtect::Unprotect(SealRaw("ok \xc3\xa9"), keyFile), QString::fromUtf8("ok \xc3\xa9"));
}

TEST_F(LoginProtectTest, UnprotectNeedsTheSameKey)
{
    // Replacing the key file with a new random key makes the stored text unreadable. Writing the
    // old key back makes it readable again.
    const QString stored = LoginProtect::Protect("connect wizard s3cret", keyFile);
    const QByteArray key = ReadRaw(keyFile);

    // Another user's or machine's key file.
    QFile::remove(keyFile);
    LoginProtect::Protect("whatever", keyFile);
    ASSERT_NE(ReadRaw(keyFile), key);
    EXPECT_EQ(LoginProtect::Unprotect(stored, keyFile), std::nullopt);

    WriteRaw(keyFile, key);
    EXPECT_EQ(LoginProtect::Unprotect(stored, keyFile), QString("connect wizard s3cret"));
}

TEST_F(LoginProtectTest, UnprotectNeverCreatesOrReplacesTheKey)
{
    // Each of three bad key paths yields nullopt: a missing file, which is not created; a 10-byte
    // file, which is left as it is; and a folder.
    const QString stored = LoginProtect::Protect("connect a b", keyFile);
    const QString other = dir.filePath("other.key");

    EXPECT_EQ(LoginProtect::Unprotect(stored, other), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(other));

    WriteRaw(other, QByteArray(10, 'k'));
    EXPECT_EQ(LoginProtect::Unprotect(stored, other), std::nullopt);
    EXPECT_EQ(ReadRaw(other), QByteArray(10, 'k'));

    ASSERT_TRUE(QDir(dir.path()).mkdir("keydir"));
    EXPECT_EQ(LoginProtect::Unprotect(stored, dir.filePath("keydir")), std::nullopt);
}

TEST_F(LoginProtectTest, KeyThatCannotBeStoredThrows)
{
    // Protect is expected to throw EIniFileException carrying "Unable to write to " and the path.
    // This happens when the parent is a regular file, the parent folder is missing, or a folder
    // stands where the key file should be.
    WriteRaw(dir.filePath("plainfile"), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir("keydir"));
    const std::vector<std::pair<const char*, QString>> rows = {
        {"parent is a regular file", dir.filePath("plainfile/login.key")},
        {"parent folder missing", dir.filePath("missing/login.key")},
        {"key file is a folder", dir.filePath("keydir")},
    };
    for (const auto& [name, path] : rows) {
        SCOPED_TRACE(name);
        try {
            LoginProtect::Protect("connect a b", path);
            ADD_FAILURE() << "no exception";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(), "Unable to write to " + path);
        }
    }
    // Protect does not create the missing parent folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

TEST_F(LoginProtectTest, KeyFilePathIsInTheDataFolder)
{
    // XDG_DATA_HOME is saved and then restored, or unset if it was not set; EXPECT failures do not
    // stop the test, so the restore always runs. The key path is expected in the application's
    // folder under the data home, and KeyFilePath creates that folder.
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    EXPECT_EQ(LoginProtect::KeyFilePath(), dir.filePath("data/Tarnwick/login.key"));
    EXPECT_TRUE(QFileInfo(dir.filePath("data/Tarnwick")).isDir());
    if (had)
        qputenv("XDG_DATA_HOME", old);
    else
        qunsetenv("XDG_DATA_HOME");
}

} // namespace

#include "LoginProtect.h"

#include "IniFile.h"
#include "tarnwickUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace LoginProtect {

namespace {

constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacBytes = crypto_secretbox_MACBYTES;
static_assert(kKeyBytes == 32);

void InitSodium()
{
    // sodium_init is itself safe to call repeatedly; the static makes it once.
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw std::runtime_error("libsodium could not be initialised");
}

// Key bytes that are wiped when they go out of scope.
struct Key {
    unsigned char bytes[kKeyBytes];
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

[[noreturn]] void FailToStore(const QString& keyFile)
{
    throw EIniFileException(QStringLiteral("Unable to write to ") + QFileInfo(keyFile).absoluteFilePath());
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // close() can report a failed delayed write, so a writer checks it.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool ReadAll(int fd, unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

enum class KeyState { Ok, Missing, WrongSize, Unusable };

// Reads the key file. A key that group or others can read is tightened to
// 0600; when that fails and `mustBePrivate`, the key is unusable for new data.
KeyState ReadKey(const QByteArray& path, Key& key, bool mustBePrivate)
{
    // O_NONBLOCK: a FIFO planted at the key's name must not hang the program.
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return errno == ENOENT ? KeyState::Missing : KeyState::Unusable;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return KeyState::Unusable;
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0 && mustBePrivate)
        return KeyState::Unusable;
    if (st.st_size != off_t(kKeyBytes))
        return KeyState::WrongSize;
    return ReadAll(fd.get(), key.bytes, kKeyBytes) ? KeyState::Ok : KeyState::Unusable;
}

// Fills an already created, empty file with a fresh key. fchmod after the
// open because a strict umask could have taken the owner's own bits away.
bool FillNewKey(int fd, Key& key)
{
    randombytes_buf(key.bytes, kKeyBytes);
    return ::fchmod(fd, 0600) == 0 && WriteAll(fd, key.bytes, kKeyBytes) && ::fsync(fd) == 0;
}

// Creates the missing key file; 0600 from the first instant (O_EXCL: never
// through someone else's file or link). False when another process created
// it meanwhile.
bool CreateKey(const QByteArray& path, Key& key, const QString& keyFile)
{
    Fd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST)
            return false;
        FailToStore(keyFile);
    }
    if (!FillNewKey(fd.get(), key) || !fd.close()) {
        ::unlink(path.constData());
        FailToStore(keyFile);
    }
    return true;
}

// Replaces a key file of the wrong size (a damaged key protects nothing) by
// writing a fresh one beside it and renaming it over, so no reader ever sees
// half a key.
void ReplaceKey(const QByteArray& path, Key& key, const QString& keyFile)
{
    QByteArray temp = path + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC)); // O_CREAT | O_EXCL, mode 0600
    if (fd.get() < 0)
        FailToStore(keyFile);
    if (!FillNewKey(fd.get(), key) || !fd.close() || ::rename(temp.constData(), path.constData()) != 0) {
        ::unlink(temp.constData());
        FailToStore(keyFile);
    }
}

void ObtainKey(const QString& keyFile, Key& key)
{
    const QByteArray path = QFile::encodeName(keyFile);
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (ReadKey(path, key, true)) {
        case KeyState::Ok:
            return;
        case KeyState::Missing:
            if (CreateKey(path, key, keyFile))
                return;
            break; // created by someone else meanwhile: read theirs
        case KeyState::WrongSize:
            ReplaceKey(path, key, keyFile);
            return;
        case KeyState::Unusable:
            FailToStore(keyFile);
        }
    }
    FailToStore(keyFile);
}

} // namespace

QString KeyFilePath() { return AppDataFolder() + QStringLiteral("/login.key"); }

QString Protect(const QString& plain, const QString& keyFile)
{
    InitSodium();
    Key key;
    ObtainKey(keyFile, key);

    QByteArray message = plain.toUtf8();
    QByteArray sealed(qsizetype(kNonceBytes + kMacBytes) + message.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, kNonceBytes);
    crypto_secretbox_easy(out + kNonceBytes, reinterpret_cast<const unsigned char*>(message.constData()),
                          quint64(message.size()), out, key.bytes);
    sodium_memzero(message.data(), size_t(message.size()));

    QByteArray b64(qsizetype(sodium_base64_ENCODED_LEN(size_t(sealed.size()), sodium_base64_VARIANT_ORIGINAL)),
                   Qt::Uninitialized);
    sodium_bin2base64(b64.data(), size_t(b64.size()), out, size_t(sealed.size()), sodium_base64_VARIANT_ORIGINAL);
    return QString::fromLatin1(b64.constData()); // up to the terminating zero
}

std::optional<QString> Unprotect(const QString& base64, const QString& keyFile)
{
    InitSodium();
    const QByteArray text = base64.toLatin1(); // anything beyond Latin-1 becomes "?", not Base64
    QByteArray sealed(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    size_t sealedLen = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), size_t(sealed.size()),
                          text.constData(), size_t(text.size()), nullptr, &sealedLen, &end,
                          sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.constData() + text.size())
        return std::nullopt;
    if (sealedLen < kNonceBytes + kMacBytes)
        return std::nullopt;

    Key key;
    if (ReadKey(QFile::encodeName(keyFile), key, false) != KeyState::Ok)
        return std::nullopt;

    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray message(qsizetype(sealedLen - kNonceBytes - kMacBytes), Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()), in + kNonceBytes,
                                   sealedLen - kNonceBytes, in, key.bytes)
        != 0)
        return std::nullopt;

    // Strict UTF-8; a leading U+FEFF is part of the text, not a marker.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString plain = decoder.decode(message);
    const bool bad = decoder.hasError();
    sodium_memzero(message.data(), size_t(message.size()));
    if (bad)
        return std::nullopt;
    return plain;
}

} // namespace LoginProtect

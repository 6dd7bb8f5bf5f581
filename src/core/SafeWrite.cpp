/*
 * Replaces a file through a temporary sibling. WriteFile resolves a symbolic link and refuses a
 * folder. It then creates the temporary exclusively, sets its mode, writes, syncs, size-checks and
 * closes it, renames it over the target and syncs the folder. The first error stops the chain and,
 * before the rename, removes the temporary.
 */
#include "SafeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeWrite {

namespace {

bool Fail(QString* error, const QString& path, int err)
{
    if (error)
        *error = QStringLiteral("Unable to write %1: %2").arg(path, Reason(err));
    return false;
}

// ".<name>.tmp-<6 letters>": hidden, and never the name of a file of ours.
QByteArray TemporaryName(const QString& target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(target);
    QByteArray suffix(6, 'x');
    for (char& c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-"))
        + suffix;
}

bool WriteAll(int fd, QByteArrayView bytes, int* err)
{
    for (qsizetype done = 0; done < bytes.size();) {
        // A short write advances done and the loop writes the rest, while EINTR retries the same
        // range.
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n == 0) {
            *err = EIO; // write() never says 0 for a regular file unless something is wrong
            return false;
        } else if (errno != EINTR) {
            *err = errno;
            return false;
        }
    }
    return true;
}

// The folder's entry of the rename reaches the disk only with the folder.
int SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err == EINVAL ? 0 : err; // a file system that cannot sync folders
}

} // namespace

QString Reason(int errnoValue)
{
    char buffer[256];
    // The GNU strerror_r: thread-safe, returns the text it chose.
    return QString::fromLocal8Bit(::strerror_r(errnoValue, buffer, sizeof buffer));
}

bool WriteFile(const QString& path, QByteArrayView bytes, int rights, QString* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("Unable to write: no file name");
        return false;
    }
    QString target = path;
    const QFileInfo link(path);
    if (link.isSymLink()) {
        const QString resolved = link.canonicalFilePath();
        // canonicalFilePath is empty when the link's target does not exist, so the link's own
        // target path is used and the file is created there.
        target = resolved.isEmpty() ? link.symLinkTarget() : resolved;
    }
    const QByteArray targetName = QFile::encodeName(target);

    struct stat old {};
    const bool exists = ::stat(targetName.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return Fail(error, path, EISDIR); // rename() would say so only after the whole write

    QByteArray temporary;
    int fd = -1;
    // O_EXCL makes a taken name fail with EEXIST and a new random name is tried, up to 100 times.
    // Any other error ends the write at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = TemporaryName(target);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, rights == KeepRights ? 0666 : rights);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            return Fail(error, path, errno);
    }
    if (fd < 0)
        return Fail(error, path, EEXIST);

    int err = 0;
    // Given rights are applied again by fchmod because open's mode is reduced by the umask. With
    // KeepRights an existing file's bits are copied, and a new file keeps open's mode, since a
    // mode of 0 skips fchmod.
    const mode_t mode = rights != KeepRights ? mode_t(rights) : exists ? (old.st_mode & 07777) : 0;
    if (mode != 0 && ::fchmod(fd, mode) != 0)
        err = errno;
    if (err == 0)
        WriteAll(fd, bytes, &err);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (err == 0) {
        struct stat written {};
        if (::fstat(fd, &written) != 0)
            err = errno;
        else if (written.st_size != off_t(bytes.size()))
            err = EIO;
    }
    if (::close(fd) != 0 && err == 0)
        err = errno; // some file systems report a failed write only here
    if (err == 0 && ::rename(temporary.constData(), targetName.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temporary.constData());
        return Fail(error, path, err);
    }
    if (const int folderErr = SyncFolder(QFile::encodeName(QFileInfo(target).absolutePath())))
        return Fail(error, path, folderErr); // the new file is in place, but maybe not yet on disk
    return true;
}

bool MakeUserFolder(const QString& folder, QString* error)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    // The root's parent is itself, which ends the recursion.
    if (parent != info.absoluteFilePath() && !MakeUserFolder(parent, error))
        return false;
    int err = 0;
    if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) != 0)
        err = errno;
    // EEXIST is accepted only when a folder is there, for example one created meanwhile. A file of
    // that name gives ENOTDIR.
    if (err == EEXIST && !QFileInfo(info.absoluteFilePath()).isDir())
        err = ENOTDIR;
    if (err != 0 && err != EEXIST) {
        if (error)
            *error = QStringLiteral("Unable to create the folder %1: %2").arg(info.absoluteFilePath(), Reason(err));
        return false;
    }
    return true;
}

} // namespace SafeWrite

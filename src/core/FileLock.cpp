/*
 * Holds an exclusive flock through one open descriptor in m_fd, where -1 means none is held. Lock
 * drops any lock it holds first, then opens or creates the file and waits or fails fast. Moves
 * hand the descriptor over and leave the source unlocked.
 */
#include "FileLock.h"

#include "SafeWrite.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::~FileLock()
{
    Unlock();
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    // Without this check, a self-move would close the descriptor it then keeps.
    if (this != &other) {
        Unlock();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileLock::Result FileLock::Lock(const QString& lockPath, bool wait, QString* error)
{
    Unlock();
    // Close-on-exec: a program started from here must not hold the lock on.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Unable to open the lock file %1: %2").arg(lockPath, SafeWrite::Reason(errno));
        return Result::Failed;
    }
    // A signal can interrupt flock, most of all a waiting one; it is retried rather than reported
    // as a failure.
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK can only come with LOCK_NB, so Busy means no wait was asked for, and it sets
        // no error text.
        if (err == EWOULDBLOCK)
            return Result::Busy;
        if (error)
            *error = QStringLiteral("Unable to lock %1: %2").arg(lockPath, SafeWrite::Reason(err));
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Locked;
}

void FileLock::Unlock()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1)); // closing the last descriptor drops the lock
}

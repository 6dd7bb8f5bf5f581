#pragma once
// An exclusive lock between processes on a lock file (flock). The system
// drops it when the holder's process ends, however it ends, so a lock left by
// a process that died is never in the way. Two FileLocks on one file conflict
// within one process too. The lock file itself stays: removing it while
// another process waits on it would let a third lock a new file of that name.
#include <QString>

class FileLock {
public:
    FileLock() = default;
    ~FileLock(); // releases
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum class Result { Locked, Busy, Failed };

    // Creates the lock file (user-only) when missing; its folder must exist.
    // Busy: another holder has it (only without wait). Failed: error says why.
    Result Lock(const QString& lockPath, bool wait, QString* error = nullptr);

    bool IsLocked() const { return m_fd >= 0; }
    void Unlock();

private:
    int m_fd = -1;
};

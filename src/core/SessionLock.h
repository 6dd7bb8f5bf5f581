#pragma once
// One session file per window: two windows (two processes) on one server
// would otherwise each write the same file, and the last one closed would
// drop the other's tabs. The first window takes the server's own file; a
// second gets a numbered one of its own ("<name>-2.json", "-3"...), the first
// that no living process holds. A lock is held while its SessionLock lives and
// is dropped by the system when the process dies, so a crashed window leaves
// its file free for the next start.
#include "FileLock.h"

#include <QString>

class SessionLock {
public:
    SessionLock() = default;

    // Locks sessionPath (through "<sessionPath>.lock" beside it, creating the
    // folder user-only when missing), or else the first free numbered file.
    // When no lock can be had at all (a folder that cannot be written, say),
    // the result holds none, Path() is sessionPath all the same, and error
    // says why.
    static SessionLock Acquire(const QString& sessionPath, QString* error = nullptr);

    // "<stem>-<n>.json" for sessionPath "<stem>.json" (n >= 2); sessionPath itself for n = 1.
    static QString NumberedPath(const QString& sessionPath, int n);

    // The session file this process may use.
    QString Path() const { return m_path; }
    // 1 for the server's own file, 2, 3... for a numbered one.
    int Number() const { return m_number; }
    // True when another window held the server's own file at Acquire.
    bool OtherHoldsFirst() const { return m_number > 1; }
    bool IsHeld() const { return m_lock.IsLocked(); }

    // Lets the file go (the destructor does it too). Write the last session first.
    void Release() { m_lock.Unlock(); }

private:
    QString m_path;
    int m_number = 1;
    FileLock m_lock;
};

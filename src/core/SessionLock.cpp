/*
 * Picks the session file this process may use by taking a lock file beside it: the first number
 * whose lock is free, from the plain path up to a thousand numbered ones. The returned SessionLock
 * owns the FileLock, so the file stays claimed while it lives.
 */
#include "SessionLock.h"

#include "SafeWrite.h"

#include <QFileInfo>

namespace {

// Far more windows than anyone opens; beyond it something else is wrong.
constexpr int kMostWindows = 1000;

} // namespace

QString SessionLock::NumberedPath(const QString& sessionPath, int n)
{
    if (n <= 1)
        return sessionPath;
    const QString number = QStringLiteral("-%1").arg(n);
    // "s.json" with n = 3 gives "s-3.json"; a path without ".json" gets "-3" appended.
    if (sessionPath.endsWith(QLatin1String(".json")))
        return sessionPath.chopped(5) + number + QStringLiteral(".json");
    return sessionPath + number;
}

SessionLock SessionLock::Acquire(const QString& sessionPath, QString* error)
{
    SessionLock out;
    out.m_path = sessionPath;
    if (!SafeWrite::MakeUserFolder(QFileInfo(sessionPath).absolutePath(), error))
        return out;
    for (int n = 1; n <= kMostWindows; ++n) {
        const QString path = NumberedPath(sessionPath, n);
        switch (out.m_lock.Lock(path + QStringLiteral(".lock"), false, error)) {
        case FileLock::Result::Locked:
            out.m_path = path;
            out.m_number = n;
            return out;
        case FileLock::Result::Busy:
            continue;
        case FileLock::Result::Failed:
            return out;
        }
    }
    if (error)
        *error = QStringLiteral("Unable to lock %1: %2 other windows hold its sessions").arg(sessionPath).arg(kMostWindows);
    return out;
}

#pragma once
// Replacing a file's content so that no failure ever leaves less than the old
// file: the new bytes go to a temporary file beside it, every write() is
// checked, the file is synced and its size checked, and only then renamed
// over the old one; the folder is synced after the rename.
//
// QSaveFile is not enough: Qt 6.4's commit() reports success after its last
// buffered write failed (a full disk), and the file it renamed over the old
// one is then empty or cut short.
#include <QByteArrayView>
#include <QString>

namespace SafeWrite {

// The new file's rights (Unix mode bits), or KeepRights: those of the file it
// replaces, and for a new file 0666 less the umask, as a plain open() makes it.
inline constexpr int KeepRights = -1;

// Replaces path's content with bytes. The folder must exist. A symbolic link
// is followed: its target gets the new content and the link stays. On failure
// the old file (if any) is untouched, no temporary file is left, and error,
// when given, says "Unable to write <path>: <the system's reason>".
bool WriteFile(const QString& path, QByteArrayView bytes, int rights, QString* error = nullptr);

// Creates folder and every missing folder above it, each user-only (0700);
// existing ones are left as they are. On failure error says which and why.
bool MakeUserFolder(const QString& folder, QString* error = nullptr);

// The system's words for an errno value ("No space left on device").
QString Reason(int errnoValue);

} // namespace SafeWrite

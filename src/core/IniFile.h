#pragma once
// A small INI file: "[section]" headers and "key=value" lines in UTF-8.
//
// QSettings does not fit: it escapes keys and turns comma-separated values
// into lists, which breaks hand-edited files and keys like "#12:foo".
//
// - Keys and values are stored literally, never trimmed. A line containing
//   "=" is always a key line, split at the first "="; a header is a line that
//   starts with "[", ends with "]" and holds no "=". Anything else is kept on
//   a write and ignored on a read.
// - Section and key names match without regard to case; of duplicated keys
//   the first wins, for reading and for writing.
// - Every read looks at the file as it is now, so a hand edit is seen.
// - Every write goes to disk at once through a temporary file renamed over the
//   old one (SafeWrite: checked and synced first, so a full disk leaves the old
//   file whole and throws), and keeps every other line byte for byte.
// - A line break or "=" cannot be stored inside a key, nor a line break inside
//   a value, without breaking the file's structure: "=" in a key becomes "_",
//   CR and LF in a section, key or value become a blank (the same mapping is
//   applied to names being looked up, so such a key still reads back).
#include <QString>

#include <stdexcept>

class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const QString& message, const QString& reason = QString());
    QString Message() const;
    // What went wrong, in the system's words when it said ("Unable to write
    // <file>: No space left on device"); may be empty.
    QString Reason() const;

private:
    QString m_message;
    QString m_reason;
};

class IniFile {
public:
    // A relative name is made absolute against the current folder now.
    explicit IniFile(const QString& fileName);

    // The file's full (absolute) name.
    QString FileName() const;

    // The stored text, at most 2047 characters; def when the file, the section
    // or the key is absent.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;

    // Throws EIniFileException("Unable to write to " + FileName()) on failure;
    // the file is then left as it was.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Removes every line of the key in the section (a duplicate would
    // otherwise reappear). An absent key writes nothing. Throws like
    // WriteString.
    void DeleteKey(const QString& section, const QString& key);

    bool ValueExists(const QString& section, const QString& key) const;
    bool SectionExists(const QString& section) const;

    static constexpr int kMaxValueLength = 2047;

private:
    QString m_fileName;
};

/*
 * Turns a server's session into JSON text and back, and keeps it on disk. SessionToText writes the
 * keys in a fixed order with its own escaper and UTF-8 encoder. SessionFromText checks the format
 * name and version before a Reader fills a Session, failing on the first value of the wrong type.
 * LoadSessionFile and OpenSession turn a file into a Missing, Loaded or Unreadable result, and an
 * unreadable file is renamed aside with a timestamp. SessionWriter saves on a worker thread and
 * keeps one pending session per path, so a newer save replaces an older one not yet written.
 */
#include "SessionStore.h"

#include "Clock.h"
#include "SafeWrite.h"
#include "tarnwickUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The value of the "format" key; SessionFromText rejects a document whose "format" differs.
constexpr char16_t kFormatName[] = u"Tarnwick session";

// The writer is our own rather than QJsonDocument's: QJsonObject sorts its
// keys, and a reader of the file wants the server first and the big tab texts
// last.

void AppendHex4(QByteArray& out, char16_t c)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\u";
    out += digits[(c >> 12) & 0xF];
    out += digits[(c >> 8) & 0xF];
    out += digits[(c >> 4) & 0xF];
    out += digits[c & 0xF];
}

void AppendString(QByteArray& out, QStringView s)
{
    out += '"';
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            switch (c) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    AppendHex4(out, c); // invisible in an editor
                else
                    out += char(c);
            }
        } else if (c < 0xA0) {
            AppendHex4(out, c); // C1 controls, invisible too
        } else if (c < 0x800) {
            // Two bytes for U+0080 to U+07FF: é (0xE9) gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            // A valid pair is joined into one code point above U+FFFF and written as four bytes;
            // ++i consumes the low half so that it is not written again.
            const char32_t u = QChar::surrogateToUcs4(c, p[++i]);
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            AppendHex4(out, c); // no UTF-8 form; the escape keeps it
        } else if (c == 0xFEFF) {
            AppendHex4(out, c); // Qt's UTF-8 decoder drops it at a string's start
        } else {
            // Every remaining unit is a character from U+0800 up, written as three bytes.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    out += '"';
}

// Members of one JSON object at one depth, commas between them.
class ObjectWriter {
public:
    // The constructor opens the brace at once and End closes it, so End must follow the last
    // member before anything else is appended to out.
    ObjectWriter(QByteArray& out, int depth) : m_out(out), m_depth(depth) { m_out += "{"; }

    void Key(const char* name)
    {
        // The first member gets no comma before it; each later one does. Every member starts its
        // own line, one level deeper than the brace.
        m_out += m_first ? "\n" : ",\n";
        m_first = false;
        Indent(m_depth + 1);
        m_out += '"';
        // The name is written without escaping, so Key takes fixed ASCII names; StringKey escapes
        // any text.
        m_out += name;
        m_out += "\": ";
    }
    // A key of any text, escaped as strings are.
    void StringKey(QStringView name)
    {
        m_out += m_first ? "\n" : ",\n";
        m_first = false;
        Indent(m_depth + 1);
        AppendString(m_out, name);
        m_out += ": ";
    }
    void String(const char* name, QStringView value)
    {
        Key(name);
        AppendString(m_out, value);
    }
    void Int(const char* name, int value)
    {
        Key(name);
        m_out += QByteArray::number(value);
    }
    void Bool(const char* name, bool value)
    {
        Key(name);
        m_out += value ? "true" : "false";
    }
    template <typename List>
    void Strings(const char* name, const List& items)
    {
        Key(name);
        // An empty list stays on one line as []; otherwise each item gets its own line two levels
        // in, with a comma after all but the last.
        if (items.isEmpty()) {
            m_out += "[]";
            return;
        }
        m_out += "[\n";
        for (qsizetype i = 0; i < items.size(); ++i) {
            Indent(m_depth + 2);
            AppendString(m_out, items[i]);
            m_out += i + 1 < items.size() ? ",\n" : "\n";
        }
        Indent(m_depth + 1);
        m_out += ']';
    }
    void Lines(const char* name, const QString& text)
    {
        // A text is stored as one string per line, split at \n only. Reader::Lines joins them back
        // with \n, so "a\nb" round-trips as ["a", "b"] and an empty text as [""].
        Strings(name, QStringView(text).split(u'\n'));
    }
    void End()
    {
        m_out += '\n';
        Indent(m_depth);
        m_out += '}';
    }
    // Four spaces per level.
    void Indent(int depth) { m_out.append(4 * depth, ' '); }

private:
    QByteArray& m_out;
    int m_depth;
    bool m_first = true;
};

// The reader: each accessor leaves the default in place when the key is
// missing and fails on a value of the wrong type.
class Reader {
public:
    // Holds the first failure's text only; Fail ignores later ones, so the message names the first
    // bad value.
    QString error;

    bool Fail(const QString& where, const char* what)
    {
        if (error.isEmpty())
            error = where + QLatin1Char(' ') + QLatin1String(what);
        return false;
    }

    bool String(const QJsonObject& o, const QString& where, const char* key, QString& out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return Fail(Name(where, key), "is not a string");
        out = v.toString();
        return true;
    }
    bool Bool(const QJsonObject& o, const QString& where, const char* key, bool& out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isBool())
            return Fail(Name(where, key), "is not true or false");
        out = v.toBool();
        return true;
    }
    bool Int(const QJsonObject& o, const QString& where, const char* key, int& out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        // isDouble is tested as well as the value, so a string or a bool fails, and so does a
        // number with a fraction or outside int range, such as 2.5 or 3e9.
        const double d = v.toDouble(0.5);
        if (!v.isDouble() || d != std::floor(d) || d < std::numeric_limits<int>::min()
            || d > std::numeric_limits<int>::max())
            return Fail(Name(where, key), "is not a whole number");
        out = int(d);
        return true;
    }
    bool Strings(const QJsonObject& o, const QString& where, const char* key, QStringList& out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isArray())
            return Fail(Name(where, key), "is not a list of strings");
        const QJsonArray a = v.toArray();
        // out is cleared only once the value is known to be an array. A bad item returns with out
        // partly filled, and each caller shown then drops the whole result.
        out.clear();
        out.reserve(a.size());
        for (const QJsonValue& item : a) {
            if (!item.isString())
                return Fail(Name(where, key), "is not a list of strings");
            out.append(item.toString());
        }
        return true;
    }
    bool StringMap(const QJsonObject& o, const QString& where, const char* key, QMap<QString, QString>& out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isObject())
            return Fail(Name(where, key), "is not an object of strings");
        const QJsonObject m = v.toObject();
        out.clear();
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!it.value().isString())
                return Fail(Name(where, key), "is not an object of strings");
            out.insert(it.key(), it.value().toString());
        }
        return true;
    }
    // present tells a missing key from an empty one.
    bool Lines(const QJsonObject& o, const QString& where, const char* key, QString& out, bool* present = nullptr)
    {
        QStringList lines;
        // *present comes from the key alone, before its type is checked, so a present key holding
        // a bad value still fails through Strings.
        if (present)
            *present = o.contains(QLatin1String(key));
        if (!Strings(o, where, key, lines))
            return false;
        out = lines.join(QLatin1Char('\n'));
        return true;
    }

    static QString Name(const QString& where, const char* key)
    {
        // where ends with a dot for a tab ("tabs[2].") and is empty at the top, so this gives
        // tabs[2]."caption" or "server".
        return where + QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"');
    }
};

// A missing "kind" means code, and a missing "base" means the tab equals its text. hasServerCode
// follows whether "serverCode" was present at all, so an empty server text can be told from none.
bool ReadTab(Reader& r, const QJsonValue& value, int index, SessionTab& tab)
{
    const QString where = QStringLiteral("tabs[%1].").arg(index);
    if (!value.isObject())
        return r.Fail(QStringLiteral("tabs[%1]").arg(index), "is not an object");
    const QJsonObject o = value.toObject();
    QString kind = QStringLiteral("code");
    bool hasBase = false;
    if (!r.String(o, where, "caption", tab.caption) || !r.String(o, where, "kind", kind)
        || !r.Int(o, where, "caretLine", tab.caretLine) || !r.String(o, where, "test", tab.test)
        || !r.Lines(o, where, "text", tab.text) || !r.Lines(o, where, "base", tab.base, &hasBase)
        || !r.Lines(o, where, "serverCode", tab.serverCode, &tab.hasServerCode)
        || !r.StringMap(o, where, "role", tab.role))
        return false;
    // The stored words map to tab.kind as text = 0 and code = 1, the same mapping SessionToText
    // writes.
    if (kind == QLatin1String("text"))
        tab.kind = 0;
    else if (kind == QLatin1String("code"))
        tab.kind = 1;
    else
        return r.Fail(Reader::Name(where, "kind"), "is not \"text\" or \"code\"");
    if (!hasBase)
        tab.base = tab.text; // left out: the tab is not modified
    return true;
}

QByteArray Utf16Bytes(const QString& s)
{
    // Little-endian whatever the machine, so a name never changes.
    QByteArray bytes;
    // Each unit becomes two bytes, low byte first: "a" (0x0061) gives 61 00.
    bytes.reserve(s.size() * 2);
    for (const QChar c : s) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// Returns false so that a caller can write return Fail(...); error may be null.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The file is written with mode 0600, readable and writable by its owner alone.
bool WriteSessionFile(const QString& path, const QByteArray& bytes, QString* error)
{
    if (path.isEmpty())
        return Fail(error, QStringLiteral("No file name for the session"));
    // A folder of ours is made user-only; an existing one (maybe the user's
    // choice) is left as it is.
    if (!SafeWrite::MakeUserFolder(QFileInfo(path).absolutePath(), error))
        return false;
    // Always user-only: the history may hold private text.
    return SafeWrite::WriteFile(path, bytes, 0600, error);
}

// Renames without ever replacing a file already there; false with errno set.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // With RENAME_NOREPLACE the call fails with EEXIST when to exists. EINVAL or ENOSYS means the
    // flag or the call is not supported here; any other errno goes back to the caller.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that flag: a link fails when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

QByteArray SessionToText(const Session& session)
{
    // Reserves an estimate of the output: 1024 bytes, plus for each tab 256 and its three texts'
    // sizes with a tenth more for escapes and indentation. A tab with a 1000-character text and
    // base and no server code adds 256 + 2000 * 11 / 10 = 2456.
    qsizetype size = 1024;
    for (const SessionTab& tab : session.tabs)
        size += 256 + (tab.text.size() + tab.base.size() + tab.serverCode.size()) * 11 / 10;
    QByteArray out;
    out.reserve(size);

    ObjectWriter top(out, 0);
    top.String("format", kFormatName);
    top.Int("version", kSessionFormatVersion);
    top.String("server", session.server);
    // An activeTab outside the list is written as -1, which SessionFromText accepts, rather than
    // as an index it would reject.
    const bool activeValid = session.activeTab >= 0 && session.activeTab < session.tabs.size();
    top.Int("activeTab", activeValid ? session.activeTab : -1);
    top.Bool("stackOpen", session.stackOpen);
    top.Bool("debugOpen", session.debugOpen);
    top.Strings("history", session.history);
    top.Strings("names", session.names);
    top.Strings("verbs", session.verbs);
    // The tabs list is built here, because ObjectWriter has no list of objects. Each tab gets its
    // own writer at depth 2, indented to match.
    top.Key("tabs");
    if (session.tabs.isEmpty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (qsizetype i = 0; i < session.tabs.size(); ++i) {
            const SessionTab& tab = session.tabs[i];
            top.Indent(2);
            ObjectWriter o(out, 2);
            o.String("caption", tab.caption);
            o.String("kind", tab.kind == 0 ? u"text" : u"code");
            o.Int("caretLine", tab.caretLine);
            o.String("test", tab.test);
            o.Lines("text", tab.text);
            // base is left out when it equals the text, and ReadTab then copies the text back, so
            // an unmodified tab holds one copy in the file.
            if (tab.base != tab.text)
                o.Lines("base", tab.base);
            // serverCode is written only when hasServerCode is set, and then even when it is
            // empty, so it reads back as present.
            if (tab.hasServerCode)
                o.Lines("serverCode", tab.serverCode);
            if (!tab.role.isEmpty()) {
                o.Key("role");
                ObjectWriter role(out, 3);
                // QMap iterates in key order, so the roles are written sorted.
                for (auto it = tab.role.cbegin(); it != tab.role.cend(); ++it) {
                    role.StringKey(it.key());
                    AppendString(out, it.value());
                }
                role.End();
            }
            o.End();
            out += i + 1 < session.tabs.size() ? ",\n" : "\n";
        }
        top.Indent(1);
        out += ']';
    }
    top.End();
    out += '\n';
    return out;
}

std::optional<Session> SessionFromText(const QByteArray& text, QString* error)
{
    QByteArrayView bytes(text);
    // The three bytes EF BB BF are UTF-8's byte order mark and are skipped before parsing.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3); // an editor's byte order mark
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        Fail(error, QStringLiteral("Not a session file: %1 at byte %2")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
        return std::nullopt;
    }
    // The format is checked before the version, so a JSON file of another kind gets "Not a session
    // file" rather than a version message.
    if (!doc.isObject() || doc.object().value(QLatin1String("format")).toString() != QStringView(kFormatName)) {
        Fail(error, QStringLiteral("Not a session file"));
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QJsonValue version = o.value(QLatin1String("version"));
    // Only the exact version is read; a missing or non-number version is shown as (none).
    if (!version.isDouble() || version.toDouble() != kSessionFormatVersion) {
        Fail(error, QStringLiteral("A session file of format version %1; this version of Tarnwick reads %2")
                        .arg(version.isDouble() ? QString::number(version.toDouble()) : QStringLiteral("(none)"))
                        .arg(kSessionFormatVersion));
        return std::nullopt;
    }

    Reader r;
    Session s;
    // An empty prefix names top-level keys bare, as "server".
    const QString top;
    if (!r.String(o, top, "server", s.server) || !r.Int(o, top, "activeTab", s.activeTab)
        || !r.Bool(o, top, "stackOpen", s.stackOpen) || !r.Bool(o, top, "debugOpen", s.debugOpen)
        || !r.Strings(o, top, "history", s.history) || !r.Strings(o, top, "names", s.names)
        || !r.Strings(o, top, "verbs", s.verbs)) {
        Fail(error, r.error);
        return std::nullopt;
    }
    const QJsonValue tabs = o.value(QLatin1String("tabs"));
    if (!tabs.isUndefined()) {
        if (!tabs.isArray()) {
            Fail(error, QStringLiteral("\"tabs\" is not a list"));
            return std::nullopt;
        }
        const QJsonArray a = tabs.toArray();
        s.tabs.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            SessionTab tab;
            if (!ReadTab(r, a[i], int(i), tab)) {
                Fail(error, r.error);
                return std::nullopt;
            }
            s.tabs.append(std::move(tab));
        }
    }
    // Checked after the tabs are read, since the bound is their count. -1 means no active tab, so
    // with no tabs only -1 passes.
    if (s.activeTab < -1 || s.activeTab >= s.tabs.size()) {
        Fail(error, QStringLiteral("\"activeTab\" %1 is not one of the %2 tabs").arg(s.activeTab).arg(s.tabs.size()));
        return std::nullopt;
    }
    return s;
}

QString SessionFilePath(const QString& server)
{
    // The key is trimmed and lower-cased, so "Localhost:7777 " and "localhost:7777" share a file.
    // At most 48 of its characters are kept readable, and each character outside a-z, 0-9, '.',
    // '-' and '_' becomes '_'.
    const QString key = server.trimmed().toLower();
    constexpr qsizetype kReadable = 48;
    QString readable;
    for (const QChar c : key) {
        if (readable.size() == kReadable)
            break;
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'_';
        readable += plain ? c : QLatin1Char('_');
    }
    if (readable.startsWith(QLatin1Char('.')) || readable.startsWith(QLatin1Char('-')))
        readable[0] = QLatin1Char('_'); // neither a hidden file nor an option to a shell command
    if (readable.isEmpty())
        readable = QStringLiteral("server");
    // The first 16 hex digits of the SHA-256 of the whole key follow the readable part, so keys
    // alike in their first 48 characters still get different names. For example, "localhost:7777"
    // gives sessions/localhost_7777-<16 hex digits>.json under AppDataFolder().
    const QByteArray hash = QCryptographicHash::hash(Utf16Bytes(key), QCryptographicHash::Sha256).toHex().left(16);
    return AppDataFolder() + QStringLiteral("/sessions/") + readable + QLatin1Char('-') + QLatin1String(hash)
        + QStringLiteral(".json");
}

SessionLoad LoadSessionFile(const QString& path)
{
    // out is returned untouched when the file does not exist, and the code treats that as Missing.
    SessionLoad out;
    const auto unreadable = [&](const QString& why) {
        out.state = SessionFileState::Unreadable;
        out.error = why;
        return out;
    };
    // Non-blocking: a FIFO at the path must not hang the start.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // An empty path also gives ENOENT, but it is reported as unreadable rather than missing.
        if (errno == ENOENT && !path.isEmpty())
            return out; // Missing
        return unreadable(QStringLiteral("Unable to read %1: %2").arg(path, SafeWrite::Reason(errno)));
    }
    QByteArray bytes;
    int err = 0;
    struct stat st {};
    // Only a regular file is read. A failed fstat, a directory or anything else sets err before
    // the loop, so the loop never runs.
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL; // a FIFO, a device: no session file
    else
        bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    // Reads to the end of the file in 64 KiB pieces. EINTR retries the read; any other error stops
    // it, and its errno is kept for the message.
    while (err == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            err = errno;
    }
    ::close(fd);
    if (err != 0)
        return unreadable(QStringLiteral("Unable to read %1: %2").arg(path, SafeWrite::Reason(err)));
    // An empty file counts as unreadable, not as an empty session, since SessionFromText needs at
    // least the "format" key.
    if (bytes.isEmpty())
        return unreadable(QStringLiteral("The file is empty"));
    QString why;
    std::optional<Session> session = SessionFromText(bytes, &why);
    if (!session)
        return unreadable(why);
    out.state = SessionFileState::Loaded;
    out.session = std::move(*session);
    return out;
}

std::optional<Session> LoadSession(const QString& path, QString* error)
{
    // Folds the three states into one optional. A missing file gets the same ENOENT message a
    // failed open would give.
    SessionLoad load = LoadSessionFile(path);
    switch (load.state) {
    case SessionFileState::Loaded:
        return std::move(load.session);
    case SessionFileState::Missing:
        Fail(error, QStringLiteral("Unable to read %1: %2").arg(path, SafeWrite::Reason(ENOENT)));
        break;
    case SessionFileState::Unreadable:
        Fail(error, load.error);
        break;
    }
    return std::nullopt;
}

QString KeepSessionAside(const QString& path, qint64 when, QString* error)
{
    const QFileInfo info(path);
    QString stem = info.fileName();
    if (stem.endsWith(QLatin1String(".json")))
        stem.chop(5);
    // The file is renamed beside itself as "<stem>.unreadable-<local time>.json", with -2, -3...
    // up to 9999 added when the name is taken. "s.json" kept at 14:05:09 becomes
    // "s.unreadable-YYYYMMDD-140509.json". Returns the new name, or empty with error set.
    const QString base = info.absolutePath() + QLatin1Char('/') + stem + QStringLiteral(".unreadable-")
        + QDateTime::fromMSecsSinceEpoch(when).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 10000; ++n) {
        const QString kept = base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".json");
        if (RenameNoReplace(from, QFile::encodeName(kept)))
            return kept;
        // Only EEXIST moves on to the next number; any other failure, such as ENOENT, ends the
        // search.
        if (errno != EEXIST) {
            Fail(error, QStringLiteral("Unable to rename %1 to %2: %3").arg(path, kept, SafeWrite::Reason(errno)));
            return {};
        }
    }
    Fail(error, QStringLiteral("Unable to rename %1: every name is taken").arg(path));
    return {};
}

SessionStart OpenSession(const QString& path)
{
    SessionLoad load = LoadSessionFile(path);
    SessionStart start;
    start.state = load.state;
    start.session = std::move(load.session);
    start.error = load.error;
    // An unreadable file is moved aside, so the path is free for new saves while the old content
    // is kept. When the move fails, its reason is added to the load error.
    if (load.state == SessionFileState::Unreadable) {
        QString why;
        start.keptAs = KeepSessionAside(path, Clock::Now(), &why);
        if (start.keptAs.isEmpty())
            start.error += QStringLiteral("; and it could not be kept aside: ") + why;
    }
    return start;
}

// State shared by the caller's side and the writer thread, all guarded by mutex. busy is true
// while a job taken off pending is written outside the lock, so Flush waits for that write too.
struct SessionWriter::Worker {
    std::mutex mutex;
    std::condition_variable wake; // work arrived, or stop
    std::condition_variable idle; // nothing waiting, nothing running
    QList<std::pair<QString, Session>> pending; // one per path, oldest first
    bool busy = false;
    bool stop = false;
    std::thread thread;
};

SessionWriter::SessionWriter(QObject* parent) : QObject(parent), m_worker(std::make_unique<Worker>())
{
    // The thread starts at construction and runs Run until the destructor stops it; m_worker is
    // already built by the initializer list when it starts.
    m_worker->thread = std::thread([this] { Run(); });
}

SessionWriter::~SessionWriter()
{
    // Flush first, so that every queued save is written; Run also empties pending before it honors
    // stop.
    Flush();
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stop = true;
    }
    m_worker->wake.notify_all();
    m_worker->thread.join();
}

void SessionWriter::Save(const QString& path, Session session)
{
    {
        std::lock_guard lock(m_worker->mutex);
        auto& pending = m_worker->pending;
        // At most one entry per path: a later save replaces the session queued earlier, in place,
        // and keeps that path's place in the order.
        auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.first == path; });
        if (it != pending.end())
            it->second = std::move(session); // the older one is out of date already
        else
            pending.append({path, std::move(session)});
    }
    m_worker->wake.notify_one();
}

void SessionWriter::Flush()
{
    std::unique_lock lock(m_worker->mutex);
    // Waits until the queue is empty and no write is running; when other paths are queued, it
    // waits for them too.
    m_worker->idle.wait(lock, [this] { return m_worker->pending.isEmpty() && !m_worker->busy; });
}

bool SessionWriter::SaveNow(const QString& path, const Session& session, QString* error)
{
    {
        std::lock_guard lock(m_worker->mutex);
        // The queued session for this path is dropped, since the one given replaces it. Flush then
        // lets a write of this path that is already running finish first, so the file ends up
        // holding this session.
        m_worker->pending.removeIf([&](const auto& p) { return p.first == path; });
    }
    Flush(); // no write of the worker's may finish after this one
    // The write runs on the calling thread and, unlike the worker's writes, emits no signal.
    return WriteSessionFile(path, SessionToText(session), error);
}

void SessionWriter::Run()
{
#ifdef Q_OS_LINUX
    // Below the GUI thread, so waking up for a save does not preempt it (on a
    // busy machine that cost milliseconds). Linux keeps nice values per thread.
    ::setpriority(PRIO_PROCESS, ::gettid(), 10);
#endif
    Worker& w = *m_worker;
    std::unique_lock lock(w.mutex);
    for (;;) {
        // Wakes for stop or for work; when stop is set and pending is not empty, the loop keeps
        // writing until it is.
        w.wake.wait(lock, [&] { return w.stop || !w.pending.isEmpty(); });
        if (w.pending.isEmpty())
            return; // stop, with nothing left
        std::pair<QString, Session> job = w.pending.takeFirst();
        w.busy = true;
        // The lock is released during encoding and writing, so Save can queue more meanwhile; busy
        // tells Flush that a write is in progress.
        lock.unlock();

        QString error;
        const bool ok = WriteSessionFile(job.first, SessionToText(job.second), &error);
        // These signals are emitted from the worker thread.
        if (ok)
            emit Written(job.first);
        else
            emit WriteFailed(job.first, error);
        job = {}; // its strings are released here, not under the lock

        lock.lock();
        w.busy = false;
        // idle is signalled only when the queue is empty, which matches the condition Flush waits
        // on.
        if (w.pending.isEmpty())
            w.idle.notify_all();
    }
}

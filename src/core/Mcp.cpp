/*
 * Runs the client side of one MCP 2.1 session over the received lines. Feed sorts each line:
 * before a "#$#mcp" greeting everything is ordinary text, and Greeting answers the greeting with a
 * fresh authentication key and the packages in kOurs. After that, Start, Continue and End parse
 * messages carrying that key, collecting multi-line values by data tag in m_open until Dispatch
 * turns them into agreements in m_agreed or simpleedit Edit events. Drop turns each failure into a
 * reason with the key masked; SetMessage and QuoteOutgoing shape outgoing lines, and Reset,
 * reached through SetEnabled(false) and ConnectionLost, clears the session.
 */
#include "Mcp.h"

#include <QRandomGenerator>

#include <optional>
#include <utility>

namespace {

// Received lines starting with this are MCP messages; lines starting with kQuoted are ordinary
// text the server escaped, passed on with the prefix removed.
const QLatin1StringView kOutOfBand("#$#");
const QLatin1StringView kQuoted("#$\"");
const QLatin1StringView kNegotiate("mcp-negotiate");
const QLatin1StringView kSimpleEdit("dns-org-mud-moo-simpleedit");

using Version = std::pair<int, int>; // major, minor

// A package this client offers and the inclusive version range it speaks, compared as (major,
// minor) pairs.
struct Range {
    QLatin1StringView package;
    Version min;
    Version max;
};
// The packages this client speaks, in the order it offers them.
const Range kOurs[] = {
    {kNegotiate, {1, 0}, {2, 0}},
    {kSimpleEdit, {1, 0}, {1, 0}},
};
// The only MCP version this client offers, used both as minimum and maximum in the greeting reply.
constexpr Version kMcpVersion{2, 1};

// "major.minor", both decimal.
std::optional<Version> ReadVersion(QStringView s)
{
    // Each part must be one to six digits, which keeps both within int: "2.1" gives (2, 1), while
    // "2.", ".1", "+2.1" and "1234567.0" give nullopt.
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 >= s.size() || dot > 6 || s.size() - dot - 1 > 6)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    const QStringView a = s.left(dot), b = s.mid(dot + 1);
    for (QStringView part : {a, b})
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
    const int major = a.toInt(&ok1), minor = b.toInt(&ok2);
    if (!ok1 || !ok2)
        return std::nullopt;
    return std::make_pair(major, minor);
}

// MCP 2.1's rule: the highest version both ranges hold, if they meet.
std::optional<Version> Agree(Version ourMin, Version ourMax, Version theirMin, Version theirMax)
{
    // Pairs compare major first, then minor. Ours 2.1 to 2.1 against theirs 1.0 to 2.1 gives 2.1;
    // theirs 1.0 to 2.0 lies wholly below and gives nullopt, as does a range whose max is below
    // its min.
    if (theirMax < ourMin || ourMax < theirMin || theirMax < theirMin)
        return std::nullopt;
    // The ranges already meet here, so the lower of the two maxima lies within both.
    return std::min(ourMax, theirMax);
}

QString VersionText(Version v) { return QString::number(v.first) + QLatin1Char('.') + QString::number(v.second); }

bool IsIdentStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || c == QLatin1Char('_');
}
bool IsIdentChar(QChar c)
{
    return IsIdentStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
}

// A character of an unquoted value (and of a key or data tag).
bool IsSimpleChar(QChar c)
{
    // The bounds exclude the blank, other control characters and non-ASCII, and the four excluded
    // characters are the ones the grammar gives meaning.
    const char16_t u = c.unicode();
    return u > 32 && u < 127 && u != '"' && u != '\\' && u != ':' && u != '*';
}

bool IsUnquotable(QStringView s)
{
    // An empty string is not unquotable, so Value sends it as "" rather than as nothing.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!IsSimpleChar(c))
            return false;
    return true;
}

// A value as MCP writes it: bare when it can be, else in quotes with "\" before '"' and "\".
QString Value(const QString& s)
{
    // Example: a reference "#12.text" goes out bare, while my "x" (a blank and quotes) goes out as
    // "my \"x\"".
    if (IsUnquotable(s))
        return s;
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

bool HasLineBreak(QStringView s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

// Received text in a reason: short and printable.
QString Shown(QStringView s)
{
    constexpr qsizetype kShown = 60;
    QString out;
    // Control characters become "?" so a reason stays one printable line; past 60 characters "..."
    // marks the cut.
    for (QChar c : s.left(kShown))
        out += (c.unicode() < 32 || c.unicode() == 127) ? QChar(u'?') : c;
    if (s.size() > kShown)
        out += QStringLiteral("...");
    return out;
}

// The key-values after a message's name (and key): " key: value" pairs.
// False when they do not follow the grammar or a key comes twice.
struct KeyValues {
    QHash<QString, QString> values;
    QStringList multi; // multi-line keys, lower case, without "*"
};

std::optional<KeyValues> ReadKeyValues(QStringView s)
{
    KeyValues kv;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (true) {
        // Each pair must be preceded by at least one blank, and the before check rejects a key
        // glued to the previous value; trailing blanks or an empty string give a result with no
        // keys.
        const qsizetype before = i;
        while (i < n && s[i] == QLatin1Char(' '))
            ++i;
        if (i >= n)
            return kv;
        if (i == before || !IsIdentStart(s[i]))
            return std::nullopt;
        const qsizetype keyStart = i;
        while (i < n && IsIdentChar(s[i]))
            ++i;
        // Keys are lowercased, so a duplicate is caught whatever its case, and lookups elsewhere
        // use lower-case names.
        const QString key = s.mid(keyStart, i - keyStart).toString().toLower();
        bool multi = false;
        // A "*" right after the key marks a multi-line key; the value on this line is parsed but
        // discarded, as its lines come later in continuation lines.
        if (i < n && s[i] == QLatin1Char('*')) {
            multi = true;
            ++i;
        }
        if (i + 1 >= n || s[i] != QLatin1Char(':') || s[i + 1] != QLatin1Char(' '))
            return std::nullopt;
        i += 2;
        QString value;
        if (i < n && s[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = s[i++];
                if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                // Inside quotes a backslash takes the next character as it is; a trailing
                // backslash, or a missing closing quote, fails the whole line.
                if (c == QLatin1Char('\\')) {
                    if (i >= n)
                        return std::nullopt;
                    value += s[i++];
                } else {
                    value += c;
                }
            }
            if (!closed)
                return std::nullopt;
        } else {
            // An unquoted value runs to the next blank, must not be empty and may not hold a quote
            // or backslash; ":" and "*" are not checked here.
            const qsizetype start = i;
            while (i < n && s[i] != QLatin1Char(' ')) {
                if (s[i] == QLatin1Char('"') || s[i] == QLatin1Char('\\'))
                    return std::nullopt;
                ++i;
            }
            if (i == start)
                return std::nullopt;
            value = s.mid(start, i - start).toString();
        }
        // A key counts as a duplicate whether it came before as a single-line or a multi-line key.
        if (kv.values.contains(key) || kv.multi.contains(key))
            return std::nullopt;
        if (multi)
            kv.multi << key;
        else
            kv.values.insert(key, value);
        // Only a blank or the end may follow a value, so a line such as a: "x"b: 2 fails here.
        if (i < n && s[i] != QLatin1Char(' '))
            return std::nullopt;
    }
}

// The first word of s and what follows its blank.
std::pair<QStringView, QStringView> FirstWord(QStringView s)
{
    // The remainder keeps its leading blank, which ReadKeyValues requires before each key; with no
    // blank the remainder is empty.
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {s, QStringView()};
    return {s.left(blank), s.mid(blank)};
}

} // namespace

McpSession::McpSession(KeyGenerator newKey) : m_newKey(std::move(newKey)) {}

QString McpSession::RandomKey()
{
    // Each of the 24 characters is one of the 62 letters and digits, drawn by the system
    // generator, so the key always passes Greeting's IsUnquotable check.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString key;
    for (int i = 0; i < 24; ++i)
        key += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(62)]);
    return key;
}

void McpSession::SetEnabled(bool on)
{
    // Turning MCP off drops the session state; turning it on leaves the session inactive until the
    // next greeting.
    if (!on && m_enabled)
        Reset();
    m_enabled = on;
}

void McpSession::Reset()
{
    m_active = false;
    m_key.clear();
    m_agreed.clear();
    m_open.clear();
    m_droppedTags.clear();
    m_nextTag = 0;
}

QStringList McpSession::ConnectionLost()
{
    QStringList reasons;
    // The reasons are built before Reset, so Drop still has the key to mask in them.
    for (const auto& [tag, m] : m_open)
        reasons << Drop(QStringLiteral("MCP message %1 unfinished (%2 lines) when the connection closed")
                            .arg(Shown(m.name), QString::number(m.lines)))
                       .text;
    Reset();
    return reasons;
}

// Empty when the package was not agreed; the name is lowercased because Negotiate stores package
// names that way.
QString McpSession::Version(const QString& package) const { return m_agreed.value(package.toLower()); }

bool McpSession::CanEdit() const { return m_active && m_agreed.contains(kSimpleEdit); }

McpEvent McpSession::Drop(const QString& reason) const
{
    McpEvent e;
    e.kind = McpEvent::Kind::Dropped;
    e.text = reason;
    // Whatever the server sent, the key never reaches the debug pane.
    if (!m_key.isEmpty())
        e.text.replace(m_key, QStringLiteral("(key)"), Qt::CaseInsensitive);
    return e;
}

McpEvent McpSession::Feed(const QString& line)
{
    McpEvent ordinary;
    ordinary.text = line;
    // With MCP off, every line passes on untouched, "#$#" lines included.
    if (!m_enabled)
        return ordinary;
    // Before a greeting only "#$#mcp" (the name in any case) is looked at; every other line,
    // MCP-shaped or not, stays ordinary text.
    if (!m_active) {
        if (!line.startsWith(kOutOfBand))
            return ordinary;
        const auto [name, rest] = FirstWord(QStringView(line).mid(kOutOfBand.size()));
        if (name.compare(QLatin1StringView("mcp"), Qt::CaseInsensitive) != 0)
            return ordinary;
        return Greeting(rest);
    }
    // Once active, a line the server escaped with "#$\"" is ordinary text without that prefix.
    if (line.startsWith(kQuoted)) {
        ordinary.text = line.mid(kQuoted.size());
        return ordinary;
    }
    if (!line.startsWith(kOutOfBand))
        return ordinary;
    const QStringView rest = QStringView(line).mid(kOutOfBand.size());
    // "#$#*" starts a continuation line and "#$#:" an end line; anything else with a name directly
    // after "#$#" starts a new message.
    if (rest.startsWith(QLatin1Char('*')))
        return Continue(rest.mid(1));
    if (rest.startsWith(QLatin1Char(':')))
        return End(rest.mid(1));
    // "#$# edit ..." (a blank where the name would be) is LambdaCore's local
    // editing, older than MCP: another reader's.
    if (rest.isEmpty() || rest.startsWith(QLatin1Char(' ')))
        return ordinary;
    return Start(rest);
}

McpEvent McpSession::Greeting(QStringView rest)
{
    const std::optional<KeyValues> kv = ReadKeyValues(rest);
    if (!kv || !kv->multi.isEmpty())
        return Drop(QStringLiteral("MCP greeting not understood"));
    const QString from = kv->values.value(QStringLiteral("version"));
    const QString to = kv->values.value(QStringLiteral("to"), from);
    // "to" defaults to "version", so a greeting with only "version: 1.0" offers 1.0 to 1.0, which
    // falls below 2.1 and is dropped.
    const auto lo = ReadVersion(from), hi = ReadVersion(to);
    if (!lo || !hi)
        return Drop(QStringLiteral("MCP greeting without a version"));
    const QString ours = VersionText(kMcpVersion);
    if (!Agree(kMcpVersion, kMcpVersion, *lo, *hi))
        return Drop(QStringLiteral("MCP versions %1 to %2 offered; this client speaks %3")
                        .arg(Shown(from), Shown(to), ours));
    // Without a key generator the key is empty, which IsUnquotable refuses, so the session stays
    // inactive.
    const QString key = m_newKey ? m_newKey() : QString();
    if (!IsUnquotable(key))
        return Drop(QStringLiteral("MCP greeting not answered: no usable authentication key"));
    // From here on, Feed treats "#$#" lines as messages of this session.
    m_key = key;
    m_active = true;
    McpEvent e;
    e.kind = McpEvent::Kind::Send;
    // With key K the reply is "#$#mcp authentication-key: K version: 2.1 to: 2.1", then one
    // mcp-negotiate-can line per package in kOurs, then "#$#mcp-negotiate-end K".
    e.lines << QStringLiteral("#$#mcp authentication-key: %1 version: %2 to: %2").arg(m_key, ours);
    for (const Range& r : kOurs)
        e.lines << QStringLiteral("#$#mcp-negotiate-can %1 package: %2 min-version: %3 max-version: %4")
                       .arg(m_key, r.package, VersionText(r.min), VersionText(r.max));
    e.lines << QStringLiteral("#$#mcp-negotiate-end ") + m_key;
    return e;
}

McpEvent McpSession::Start(QStringView rest)
{
    const auto [nameView, afterName] = FirstWord(rest);
    const QString name = nameView.toString().toLower();
    if (name == QLatin1StringView("mcp"))
        return Drop(QStringLiteral("a second MCP greeting on this connection ignored"));
    // The key is the second word and must equal the session's key exactly, case included.
    const auto [key, afterKey] = FirstWord(afterName.isEmpty() ? afterName : afterName.mid(1));
    if (afterName.isEmpty() || key != m_key)
        return Drop(QStringLiteral("MCP message %1 without this session's key").arg(Shown(name)));
    const std::optional<KeyValues> kv = ReadKeyValues(afterKey);
    if (!kv)
        return Drop(QStringLiteral("MCP message %1 not understood").arg(Shown(name)));
    Message m;
    m.name = name;
    m.values = kv->values;
    // A message without multi-line keys is complete on its one line and is dispatched at once.
    if (kv->multi.isEmpty())
        return Dispatch(m);
    // Multi-line values need a data tag that continuation and end lines can name, and it must
    // differ from the tag of any message still open.
    const QString tag = m.values.value(QStringLiteral("_data-tag"));
    if (!IsUnquotable(tag))
        return Drop(QStringLiteral("MCP message %1 with multi-line values and no data tag").arg(Shown(name)));
    for (const auto& open : std::as_const(m_open))
        if (open.first == tag)
            return Drop(QStringLiteral("MCP message %1 reuses an open data tag").arg(Shown(name)));
    // Past the cap the tag is remembered as dropped, so the message's later continuation and end
    // lines are swallowed rather than each giving a reason.
    if (m_open.size() >= kMaxOpenMessages) {
        ForgetTag(tag);
        return Drop(QStringLiteral("MCP message %1 dropped: %2 messages already unfinished")
                        .arg(Shown(name), QString::number(kMaxOpenMessages)));
    }
    // Each declared multi-line key starts with an empty list; Continue appends only to keys listed
    // here.
    for (const QString& k : kv->multi)
        m.multi.insert(k, QStringList());
    // A tag dropped earlier is in use again, so it leaves the dropped list and its lines go to
    // this message.
    m_droppedTags.removeAll(tag);
    m_open.append({tag, std::move(m)});
    McpEvent e;
    e.kind = McpEvent::Kind::Swallowed;
    return e;
}

void McpSession::ForgetTag(const QString& tag)
{
    // Removing first moves a repeated tag to the newest place; beyond kMaxDroppedTags the oldest
    // are forgotten, and their lines give reasons again.
    m_droppedTags.removeAll(tag);
    m_droppedTags.append(tag);
    while (m_droppedTags.size() > kMaxDroppedTags)
        m_droppedTags.removeFirst();
}

// "* TAG key: line"; the decoder has taken the blank after an empty line's ":".
McpEvent McpSession::Continue(QStringView rest)
{
    McpEvent swallowed;
    swallowed.kind = McpEvent::Kind::Swallowed;
    if (!rest.startsWith(QLatin1Char(' ')))
        return Drop(QStringLiteral("MCP continuation line not understood"));
    // The first word after the blank is the tag: for "#$#* 7 content: hello" the tag is "7", the
    // key "content" and the value "hello".
    const auto [tagView, afterTag] = FirstWord(rest.mid(1));
    const QString tag = tagView.toString();
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_open.size(); ++i)
        if (m_open.at(i).first == tag)
            at = i;
    if (at < 0) {
        // Lines of a message this session gave up on are swallowed quietly.
        if (m_droppedTags.contains(tag))
            return swallowed;
        return Drop(QStringLiteral("MCP continuation line for no open message"));
    }
    Message& m = m_open[at].second;
    // Skips the blank after the tag; a colon at position 0 means an empty key and fails.
    const QStringView kv = afterTag.mid(1);
    const qsizetype colon = kv.indexOf(QLatin1Char(':'));
    if (afterTag.isEmpty() || colon <= 0)
        return Drop(QStringLiteral("MCP continuation line of %1 not understood").arg(Shown(m.name)));
    const QString key = kv.left(colon).toString().toLower();
    auto values = m.multi.find(key);
    if (values == m.multi.end())
        return Drop(QStringLiteral("MCP continuation line of %1 for a key it has no multi-line value for")
                        .arg(Shown(m.name)));
    QStringView value = kv.mid(colon + 1);
    // Only one blank after the colon belongs to the syntax, so "content:  x" keeps " x" and
    // "content:" gives an empty line.
    if (value.startsWith(QLatin1Char(' ')))
        value = value.mid(1);
    // The counts grow before the check, so the line that crosses kMaxValueLines or kMaxValueChars
    // is not stored; the message is dropped and its tag forgotten, so its remaining lines are
    // swallowed.
    m.lines += 1;
    m.chars += value.size();
    if (m.lines > kMaxValueLines || m.chars > kMaxValueChars) {
        const McpEvent e = Drop(QStringLiteral("MCP message %1 dropped: longer than %2 lines or %3 characters")
                                    .arg(Shown(m.name), QString::number(kMaxValueLines),
                                         QString::number(kMaxValueChars)));
        m_open.removeAt(at);
        ForgetTag(tag);
        return e;
    }
    values->append(value.toString());
    return swallowed;
}

McpEvent McpSession::End(QStringView rest)
{
    if (!rest.startsWith(QLatin1Char(' ')))
        return Drop(QStringLiteral("MCP end line not understood"));
    // The tag is everything after the blank, not just its first word.
    const QString tag = rest.mid(1).toString();
    for (qsizetype i = 0; i < m_open.size(); ++i) {
        if (m_open.at(i).first == tag) {
            Message m = std::move(m_open[i].second);
            m_open.removeAt(i);
            return Dispatch(m);
        }
    }
    // The end line of a dropped message takes its tag off the list, as nothing more of that
    // message should follow.
    if (m_droppedTags.removeAll(tag) > 0) {
        McpEvent e;
        e.kind = McpEvent::Kind::Swallowed;
        return e;
    }
    return Drop(QStringLiteral("MCP end line for no open message"));
}

McpEvent McpSession::Dispatch(Message& m)
{
    // Negotiation messages are handled before any package is agreed, since they are what agrees
    // packages.
    if (m.name == QLatin1StringView("mcp-negotiate-can") || m.name == QLatin1StringView("mcp-negotiate-end"))
        return Negotiate(m);
    if (m.name == QLatin1StringView("dns-org-mud-moo-simpleedit-content")) {
        // Content is accepted only after a can line for simpleedit whose range met ours.
        if (!m_agreed.contains(kSimpleEdit))
            return Drop(QStringLiteral("MCP message %1 of a package not agreed").arg(m.name));
        auto content = m.multi.find(QStringLiteral("content"));
        const QStringList required = {QStringLiteral("reference"), QStringLiteral("name"), QStringLiteral("type")};
        // All three single-line values and the multi-line content are required; the edit takes the
        // content lines as Continue collected them.
        for (const QString& k : required)
            if (!m.values.contains(k))
                return Drop(QStringLiteral("MCP message %1 without %2").arg(m.name, k));
        if (content == m.multi.end())
            return Drop(QStringLiteral("MCP message %1 without multi-line content").arg(m.name));
        McpEvent e;
        e.kind = McpEvent::Kind::Edit;
        e.edit.reference = m.values.value(required[0]);
        e.edit.name = m.values.value(required[1]);
        e.edit.type = m.values.value(required[2]);
        e.edit.lines = std::move(*content);
        return e;
    }
    return Drop(QStringLiteral("MCP message %1 not known to this client").arg(Shown(m.name)));
}

McpEvent McpSession::Negotiate(const Message& m)
{
    McpEvent swallowed;
    swallowed.kind = McpEvent::Kind::Swallowed;
    // The end of negotiation changes nothing here, because packages are agreed one can line at a
    // time.
    if (m.name == QLatin1StringView("mcp-negotiate-end"))
        return swallowed;
    const QString package = m.values.value(QStringLiteral("package")).toLower();
    const auto lo = ReadVersion(m.values.value(QStringLiteral("min-version")));
    const auto hi = ReadVersion(m.values.value(QStringLiteral("max-version")));
    if (package.isEmpty() || !lo || !hi)
        return Drop(QStringLiteral("MCP negotiation line not understood"));
    // A repeated can line replaces the earlier agreement, or removes it when the new range does
    // not meet ours; mcp-negotiate is agreed this way too. Example: simpleedit 1.0 to 1.0 stores
    // "1.0".
    for (const Range& r : kOurs) {
        if (package != r.package)
            continue;
        if (const auto v = Agree(r.min, r.max, *lo, *hi))
            m_agreed.insert(package, VersionText(*v));
        else
            m_agreed.remove(package);
    }
    // A package this client does not speak is passed over.
    return swallowed;
}

QStringList McpSession::SetMessage(const QString& reference, const QString& type, const QStringList& lines)
{
    // An empty list means nothing may be sent: the package is not agreed, or a value holds a CR or
    // LF that would split the message.
    if (!CanEdit() || HasLineBreak(reference) || HasLineBreak(type))
        return {};
    for (const QString& l : lines)
        if (HasLineBreak(l))
            return {};
    // Tags count from 1 after each Reset, so each message sent in a session has its own.
    const QString tag = QString::number(++m_nextTag);
    QStringList out;
    out.reserve(lines.size() + 2);
    // content is declared multi-line with an empty value, and its lines follow. With tag 1 and
    // lines "a" and "b": this header, "#$#* 1 content: a", "#$#* 1 content: b", "#$#: 1".
    out << QStringLiteral("#$#dns-org-mud-moo-simpleedit-set %1 reference: %2 type: %3 content*: \"\" _data-tag: %4")
               .arg(m_key, Value(reference), Value(type), tag);
    for (const QString& l : lines)
        out << QStringLiteral("#$#* ") + tag + QStringLiteral(" content: ") + l;
    out << QStringLiteral("#$#: ") + tag;
    return out;
}

QString McpSession::QuoteOutgoing(const QString& line) const
{
    // While a session is active, a typed line that would read as MCP or as an escaped line gets
    // "#$\"" in front so the server takes it as ordinary input; before a greeting, lines go out
    // unchanged.
    if (m_active && (line.startsWith(kOutOfBand) || line.startsWith(kQuoted)))
        return kQuoted + line;
    return line;
}

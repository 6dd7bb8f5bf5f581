/*
 * Finds the characters of a text that a MOO server would not receive as typed, and says where each
 * one is (line, visible column, and code, string or comment) and what happens to it. Losses scans
 * each code point, and FirstLoss runs it only when a quick pre-scan finds something. AsReceived
 * replays the server's line reader over the bytes that would be sent, and Describe words one
 * finding for the user. WithEscapes rewrites string literals so that each lost character is built
 * by chr() instead, but only when every loss can be handled that way.
 */
#include "ServerInput.h"

#include <QTextBoundaryFinder>

#include "TextCodec.h"

namespace ServerInput {

namespace {

// Tab and printable ASCII pass; every other code point is lost in one way. For example, é (U+00E9)
// is Dropped because it fits in a byte, while € (U+20AC) is Replaced.
std::optional<Loss> lossOf(char32_t c)
{
    if (c == u'\t' || (c >= 0x20 && c <= 0x7E))
        return std::nullopt;
    if (c == u'\r' || c == u'\n')
        return Loss::EndsLine;
    if (c == 0x08 || c == 0x7F)
        return Loss::ErasesPrevious;
    if (c == 0xFF)
        return Loss::TelnetCommand;
    if (c <= 0xFF)
        return Loss::Dropped;
    return Loss::Replaced;
}

// ToastStunt's chr() gives bytes 32 to 254 to anyone and 1 to 255 to wizards;
// NUL it cannot give (it ends the string).
QString escapeFor(char32_t c, const Options& options)
{
    // For example, escape (0x1B) gives "chr(27)" only to a wizard, while é gives "chr(233)" to
    // anyone; an empty result means no escape is offered.
    if (options.dialect != MooDialect::ToastStunt || c == 0 || c > 0xFF)
        return {};
    if ((c < 0x20 || c == 0xFF) && !options.wizard)
        return {};
    return QStringLiteral("chr(%1)").arg(static_cast<uint>(c));
}

struct Span {
    int start;
    int end;
    Place place;
};

// The string literals and comments of each line.
QList<QList<Span>> placesOf(const QStringList& lines)
{
    // Strings are marked on their own line only, and comments on every line they cross, at full
    // width on the middle ones; the lexing is always LambdaMoo's, whatever the dialect.
    QList<QList<Span>> spans(lines.size());
    for (const MooToken& t : LexMoo(lines, MooDialect::LambdaMoo)) {
        if (t.kind == MooToken::String) {
            spans[t.line] << Span{t.start, t.end, Place::String};
        } else if (t.kind == MooToken::Comment) {
            for (int l = t.line; l <= t.endLine; ++l)
                spans[l] << Span{l == t.line ? t.start : 0,
                                 l == t.endLine ? t.end : static_cast<int>(lines.at(l).size()), Place::Comment};
        }
    }
    return spans;
}

Place placeAt(const QList<Span>& spans, int position)
{
    for (const Span& s : spans) {
        // Spans are half-open [start, end) and the first match wins. For example, in x = "é" the
        // string spans 4 to 7, so position 5 is String and 4 and 6 are Code.
        if (position < s.start || position >= s.end)
            continue;
        // A string's quotes are code; only what lies between them is in the string.
        if (s.place == Place::String && (position == s.start || position == s.end - 1))
            return Place::Code;
        return s.place;
    }
    return Place::Code;
}

// Columns count what the user sees as one character.
int columnOf(const QString& line, int position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    int column = 0;
    // Counts the grapheme boundaries from 0 up to position, so columns start at 1. For "e" plus a
    // combining accent then "x", position 2 passes boundaries 0 and 2, giving column 2;
    // toNextBoundary's -1 at the end stops the loop.
    for (qsizetype b = 0; b >= 0 && b <= position && b < line.size(); b = finder.toNextBoundary())
        ++column;
    return column;
}

QString nameOf(char32_t c)
{
    switch (c) {
    case 0x00: return QStringLiteral("NUL");
    case 0x08: return QStringLiteral("backspace");
    case 0x0A: return QStringLiteral("line feed");
    case 0x0D: return QStringLiteral("carriage return");
    case 0x1B: return QStringLiteral("escape");
    case 0x7F: return QStringLiteral("DEL");
    case 0xA0: return QStringLiteral("no-break space");
    default: break;
    }
    // C0 and C1 controls without a name of their own get a generic one; any other character
    // returns empty so that Describe quotes the character itself.
    if (c < 0x20 || (c >= 0x80 && c < 0xA0))
        return QStringLiteral("control character");
    return {};
}

} // namespace

QList<Finding> Losses(const QStringList& lines, const Options& options)
{
    QList<Finding> found;
    // Spans are built only for code; without it every finding is Place::Text.
    const QList<QList<Span>> spans = options.code ? placesOf(lines) : QList<QList<Span>>();
    for (int l = 0; l < lines.size(); ++l) {
        const QString& line = lines.at(l);
        for (int i = 0; i < line.size();) {
            const char16_t u = line.at(i).unicode();
            // A surrogate pair counts as one code point of length 2; a lone surrogate is judged by
            // its own value, which is above 0xFF, so it is Replaced.
            const int length = QChar::isHighSurrogate(u) && i + 1 < line.size() && line.at(i + 1).isLowSurrogate() ? 2 : 1;
            const char32_t c = length == 2 ? QChar::surrogateToUcs4(u, line.at(i + 1).unicode()) : u;
            if (const std::optional<Loss> loss = lossOf(c)) {
                Finding f;
                f.line = options.firstLine + l;
                // Column counts graphemes for the user, while position stays the UTF-16 index that
                // WithEscapes matches against token offsets.
                f.column = columnOf(line, i);
                f.position = i;
                f.length = length;
                f.character = line.mid(i, length);
                f.codePoint = c;
                f.loss = *loss;
                f.place = options.code ? placeAt(spans.at(l), i) : Place::Text;
                if (f.place == Place::String)
                    f.escape = escapeFor(c, options);
                found << f;
            }
            i += length;
        }
    }
    return found;
}

std::optional<Finding> FirstLoss(const QStringList& lines, const Options& options)
{
    // Most texts lose nothing: only those that do are lexed (a comment or string
    // around the first loss may need every line to tell).
    for (const QString& line : lines) {
        // Scans UTF-16 units rather than code points; a character outside the BMP is still caught,
        // because its high surrogate is above 0xFF.
        for (const QChar ch : line) {
            if (lossOf(ch.unicode())) {
                const QList<Finding> all = Losses(lines, options);
                return all.isEmpty() ? std::nullopt : std::optional<Finding>(all.first());
            }
        }
    }
    return std::nullopt;
}

// Each line is encoded as single bytes with "\n" appended. Printable bytes are kept, backspace and
// DEL chop one, and CR or LF ends a line. Telnet sequences are skipped only for ToastStunt, and
// other bytes vanish. For example, "ab", backspace, "c" arrives as "ac".
QStringList AsReceived(const QStringList& lines, MooDialect dialect, QString* pending)
{
    // Telnet (RFC 854): IAC, and the commands ToastStunt's reader knows.
    constexpr uchar iac = 255, sb = 250, se = 240, will = 251, wont = 252, doo = 253, dont = 254;
    // IAC then SB skips everything until IAC SE; WILL, WONT, DO or DONT swallow one more option
    // byte; any other command is the single byte after IAC.
    enum { Normal, Command, Option, Subnegotiation, SubnegotiationCommand } state = Normal;
    const bool telnet = dialect == MooDialect::ToastStunt;

    QStringList received;
    QString line;
    // Makes CR LF end one line, while LF LF still gives an empty line between.
    bool lastWasCr = false;
    for (const QString& sent : lines) {
        for (const char byte : TextCodec::ToSingleByte(sent) + '\n') {
            const uchar c = static_cast<uchar>(byte);
            switch (state) {
            case Normal:
                break;
            case Command:
                state = c == sb ? Subnegotiation : (c == will || c == wont || c == doo || c == dont) ? Option : Normal;
                continue;
            case Option:
                state = Normal;
                continue;
            case Subnegotiation:
                if (c == iac)
                    state = SubnegotiationCommand;
                continue;
            case SubnegotiationCommand:
                state = c == se ? Normal : Subnegotiation;
                continue;
            }
            if (telnet && c == iac) {
                state = Command;
                continue;
            }
            if (c == '\t' || (c >= 0x20 && c <= 0x7E))
                line += QChar(c);
            else if (c == 0x08 || c == 0x7F)
                line.chop(1);
            else if (c == '\r' || (c == '\n' && !lastWasCr)) {
                received << line;
                line.clear();
            }
            lastWasCr = c == '\r';
        }
    }
    // Normally empty, because each line ends in "\n". A line whose bytes end in IAC under
    // ToastStunt has its "\n" taken as the command byte, so that text stays here unfinished.
    if (pending)
        *pending = line;
    return received;
}

QString Describe(const Finding& f)
{
    // Pads the code point to four hex digits and upper-cases it, so 0x1b becomes "U+001B".
    const QString code = QStringLiteral("U+%1").arg(static_cast<uint>(f.codePoint), 4, 16, QLatin1Char('0')).toUpper();
    const QString name = nameOf(f.codePoint);
    const QString what = name.isEmpty() ? QStringLiteral("\"%1\" (%2)").arg(f.character, code)
                                        : QStringLiteral("%1 (%2)").arg(name, code);
    QString text = QStringLiteral("Line %1, column %2: %3 ").arg(f.line).arg(f.column).arg(what);
    switch (f.loss) {
    case Loss::Dropped:
        text += QStringLiteral("would be dropped by the server.");
        break;
    case Loss::Replaced:
        text += QStringLiteral("would reach the server as \"?\": it has no byte of its own.");
        break;
    case Loss::EndsLine:
        text += QStringLiteral("would end the line there on the server.");
        break;
    case Loss::ErasesPrevious:
        text += QStringLiteral("would make the server erase the character before it.");
        break;
    case Loss::TelnetCommand:
        text += QStringLiteral("would be dropped by the server; ToastStunt drops what follows it too.");
        break;
    }
    if (f.place == Place::String) {
        if (f.escape.isEmpty())
            text += QStringLiteral(" A string on this server cannot hold it.");
        else
            text += QStringLiteral(" In a string, %1 gives it.").arg(f.escape);
    }
    return text;
}

std::optional<QStringList> WithEscapes(const QStringList& lines, const Options& options)
{
    // Works all or nothing: any loss outside a string, or one with no escape, returns nullopt and
    // leaves the text alone.
    Options asCode = options;
    asCode.code = true;
    // firstLine is zeroed so that f.line indexes lines directly and can be compared with t->line.
    asCode.firstLine = 0;
    const QList<Finding> losses = Losses(lines, asCode);
    for (const Finding& f : losses)
        if (f.place != Place::String || f.escape.isEmpty())
            return std::nullopt;

    QStringList out = lines;
    QList<MooToken> strings;
    for (const MooToken& t : LexMoo(lines, MooDialect::LambdaMoo))
        if (t.kind == MooToken::String)
            strings << t;
    // Right to left, so the offsets of the literals still to rewrite hold.
    for (auto t = strings.crbegin(); t != strings.crend(); ++t) {
        const QString& line = lines.at(t->line);
        QList<const Finding*> inside;
        for (const Finding& f : losses)
            if (f.line == t->line && f.position > t->start && f.position < t->end - 1)
                inside << &f;
        if (inside.isEmpty())
            continue;
        QStringList parts;
        QString run;
        bool runOpen = false;
        const auto flush = [&] {
            if (runOpen)
                parts << u'"' + run + u'"';
            run.clear();
            runOpen = false;
        };
        for (int j = t->start + 1; j < t->end - 1;) {
            // A backslash and the character it quotes go together.
            const int valueAt = line.at(j) == u'\\' ? j + 1 : j;
            const Finding* lost = nullptr;
            for (const Finding* f : inside)
                if (f->position == valueAt)
                    lost = f;
            // A unit spans the backslash, if any, plus the value's length, so a surrogate pair is
            // never split.
            const int unit = valueAt - j + (lost ? lost->length : 1);
            if (lost) {
                flush();
                parts << QString::number(static_cast<uint>(lost->codePoint));
            } else {
                run += line.mid(j, unit);
                runOpen = true;
            }
            j += unit;
        }
        flush();
        // The whole literal, quotes included, becomes chr() of the quoted runs and the numbers.
        // For example, "aéb" becomes chr("a", 233, "b"), and the text after the literal is kept.
        out[t->line] = out.at(t->line).left(t->start) + QStringLiteral("chr(") + parts.join(QStringLiteral(", "))
            + u')' + out.at(t->line).mid(t->end);
    }
    return out;
}

} // namespace ServerInput

/*
 * Cuts a verb's lines into MooToken values in one pass, keeping a line index and an offset that
 * carry over from token to token, so a comment ending on a later line moves both and lexing
 * resumes right after it. Each token is chosen by its first character after blanks: comment,
 * object number, number, name, string, a stray character, or, for the remaining printable ASCII, a
 * symbol from symbolAt. The dialect changes only which two-character operators symbolAt forms, and
 * DialectOfServerVersion picks it from a version text. IsMooKeyword and IsMooErrorName judge a
 * name's text afterwards, ignoring case, through inTable.
 */
#include "MooTokens.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// Sentinel for both the at helper in LexMoo and ahead in symbolAt; no digit, letter or operator
// test matches it, so scans stop on it.
constexpr char16_t kEnd = 0xFFFF; // past the last line

// ASCII only: a letter or digit from 0x7F up starts no token and becomes Invalid in LexMoo.
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isIdentStart(char16_t c) { return isAlpha(c) || c == u'_'; }
bool isIdentChar(char16_t c) { return isIdentStart(c) || isDigit(c); }

// The operators of two characters; the rest are one character each. c points
// at the operator, with left characters of its line; a line feed follows the
// line when more lines do.
QString symbolAt(const QChar* c, int left, bool moreLines, MooDialect dialect)
{
    // ahead(k) is the k-th character from c. left counts c[0] too, so position left is the line
    // feed joining the next line, and anything past that is kEnd.
    const auto ahead = [&](int k) -> char16_t {
        if (k < left)
            return c[k].unicode();
        return k == left && moreLines ? u'\n' : kEnd;
    };
    const char16_t a = c[0].unicode();
    // None of the second characters tested below is a line feed, so every two-character symbol
    // ends within its line and LexMoo's end = i + size stays inside it.
    const char16_t n = ahead(1);
    const bool toast = dialect == MooDialect::ToastStunt;
    // Literals: a token's text then shares their static characters, no copy made.
    switch (a) {
    case u'>':
        if (toast && n == u'>')
            return QStringLiteral(">>");
        if (n == u'=')
            return QStringLiteral(">=");
        break;
    case u'<':
        if (toast && n == u'<')
            return QStringLiteral("<<");
        if (n == u'=')
            return QStringLiteral("<=");
        break;
    case u'=':
        if (n == u'=')
            return QStringLiteral("==");
        if (n == u'>')
            return QStringLiteral("=>");
        break;
    case u'!':
        if (n == u'=')
            return QStringLiteral("!=");
        break;
    case u'|':
        if (toast && n == u'.')
            return QStringLiteral("|.");
        if (n == u'|')
            return QStringLiteral("||");
        break;
    case u'&':
        if (toast && n == u'.')
            return QStringLiteral("&.");
        if (n == u'&')
            return QStringLiteral("&&");
        break;
    case u'^':
        // "x[^..$]" keeps its "^"; otherwise "^." is exclusive or.
        if (toast && n == u'.' && ahead(2) != u'.')
            return QStringLiteral("^.");
        // "^" alone comes back from here. With "2^.5" on LambdaMoo the lexer then reads ".5" as a
        // float.
        break;
    case u'-':
        if (toast && n == u'>')
            return QStringLiteral("->");
        break;
    // Reached for "1..2" once LexMoo has taken the "1". A "." before a digit starts a number there
    // instead, so ".5" never arrives here.
    case u'.':
        if (n == u'.')
            return QStringLiteral("..");
        break;
    default:
        break;
    }
    // One character: from a table made once, shared by every token of it.
    static const QList<QString> singles = [] {
        QList<QString> all;
        for (char16_t ch = 0; ch < 128; ++ch)
            all << QString(QChar(ch));
        return all;
    }();
    // LexMoo calls this only for printable ASCII, having sent 0x7F and up to Invalid, so it always
    // takes the table lookup.
    return a < 128 ? singles.at(a) : QString(c[0]);
}

} // namespace

MooDialect DialectOfServerVersion(const QString& version)
{
    // Takes the digits before the first dot, with blanks allowed ahead: "2.7.3" gives 2 and
    // "1.8.3+..." gives 1. A text that does not start with digits and a dot is Unknown.
    static const QRegularExpression major(QStringLiteral("^\\s*(\\d+)\\."));
    const QRegularExpressionMatch m = major.match(version);
    if (!m.hasMatch())
        return MooDialect::Unknown;
    // Too many digits for an int make toInt give 0, which falls to Unknown like every major number
    // but 1 and 2.
    const int n = m.captured(1).toInt();
    if (n == 1)
        return MooDialect::LambdaMoo;
    return n == 2 ? MooDialect::ToastStunt : MooDialect::Unknown;
}

namespace {

// The words by their length: most names are no keyword and are passed over on their length.
bool inTable(const QString& word, std::initializer_list<QLatin1StringView> words)
{
    // Case is ignored, so "Endif" or "e_perm" match. The search ends at the first word of equal
    // length that compares equal.
    for (const QLatin1StringView w : words)
        if (w.size() == word.size() && word.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool IsMooErrorName(const QString& word, MooDialect dialect)
{
    // Cheap gate before the tables: every error name is 5 ("E_DIV") to 9 ("E_RECMOVE") characters
    // long and starts with "E_" in either case of E. Anything else is refused without a lookup.
    if (word.size() < 5 || word.size() > 9 || (word.at(0) != u'E' && word.at(0) != u'e') || word.at(1) != u'_')
        return false;
    static const auto common = {
        QLatin1StringView("E_NONE"), QLatin1StringView("E_TYPE"), QLatin1StringView("E_DIV"),
        QLatin1StringView("E_PERM"), QLatin1StringView("E_PROPNF"), QLatin1StringView("E_VERBNF"),
        QLatin1StringView("E_VARNF"), QLatin1StringView("E_INVIND"), QLatin1StringView("E_RECMOVE"),
        QLatin1StringView("E_MAXREC"), QLatin1StringView("E_RANGE"), QLatin1StringView("E_ARGS"),
        QLatin1StringView("E_NACC"), QLatin1StringView("E_INVARG"), QLatin1StringView("E_QUOTA"),
        QLatin1StringView("E_FLOAT"),
    };
    static const auto toast = {QLatin1StringView("E_FILE"), QLatin1StringView("E_EXEC"), QLatin1StringView("E_INTRPT")};
    // The ToastStunt names count only for that dialect; Unknown and LambdaMoo get the common table
    // alone.
    return inTable(word, common) || (dialect == MooDialect::ToastStunt && inTable(word, toast));
}

bool IsMooKeyword(const QString& word, MooDialect dialect)
{
    // A length of 2 ("if", "in") to 9 covers every keyword and, through IsMooErrorName, every
    // error name, so longer names skip both tables.
    if (word.size() < 2 || word.size() > 9)
        return false;
    static const auto words = {
        QLatin1StringView("if"), QLatin1StringView("else"), QLatin1StringView("elseif"),
        QLatin1StringView("endif"), QLatin1StringView("for"), QLatin1StringView("in"),
        QLatin1StringView("endfor"), QLatin1StringView("fork"), QLatin1StringView("endfork"),
        QLatin1StringView("return"), QLatin1StringView("while"), QLatin1StringView("endwhile"),
        QLatin1StringView("try"), QLatin1StringView("except"), QLatin1StringView("finally"),
        QLatin1StringView("endtry"), QLatin1StringView("ANY"), QLatin1StringView("break"),
        QLatin1StringView("continue"),
    };
    // Error names count as keywords too; IsMooErrorName tells them apart.
    return inTable(word, words) || IsMooErrorName(word, dialect);
}

QList<MooToken> LexMoo(const QStringList& lines, MooDialect dialect)
{
    QList<MooToken> out;
    qsizetype size = 0;
    for (const QString& l : lines)
        size += l.size();
    // A guess of one token per four characters; the list grows past it as needed.
    out.reserve(size / 4 + 1);
    // Names and numbers repeat: each text is made once and shared by its tokens.
    QHash<QStringView, QString> seen;
    // The lookup takes a view of line and allocates nothing. Only a slice not seen before is
    // copied into a QString.
    const auto shared = [&](const QString& line, int from, int to) {
        const QStringView word = QStringView(line).mid(from, to - from);
        const auto it = seen.constFind(word);
        if (it != seen.cend())
            return *it;
        const QString text = word.toString();
        seen.insert(QStringView(text), text); // the key views the kept text
        return text;
    };
    // Line by line: no token but a comment goes past a line's end, where the
    // server reads a line feed.
    const int lineCount = int(lines.size());
    // l and i persist across iterations. Each branch leaves i just past its token, and a comment
    // may also move l to its last line.
    int l = 0;
    int i = 0;
    while (l < lineCount) {
        const QString& text = lines.at(l);
        const QChar* d = text.constData();
        const int n = int(text.size());
        // The character at j of this line; a line feed past its end, then the end.
        const auto at = [&](int j) -> char16_t {
            if (j < n)
                return d[j].unicode();
            // A number or name scan that reaches n therefore sees the line feed that ends it on
            // the server; on the last line it sees kEnd.
            return j == n && l + 1 < lineCount ? u'\n' : kEnd;
        };
        // Blanks and tabs part tokens; other control characters never reach the server.
        while (i < n && (d[i] == u' ' || d[i] == u'\t'))
            ++i;
        // A line that is blank from i on yields nothing and moves on to the next line's start;
        // empty lines are passed over this way.
        if (i >= n) {
            ++l;
            i = 0;
            continue;
        }
        MooToken t;
        t.line = l;
        t.start = i;
        t.endLine = l;
        const char16_t c = d[i].unicode();
        // line, start and endLine are already set for every kind. finish adds kind and end, moves
        // t into out and advances i.
        const auto finish = [&](MooToken::Kind kind, int end) {
            t.kind = kind;
            t.end = end;
            out.push_back(std::move(t));
            i = end;
        };

        if (c == u'/' && at(i + 1) == u'*') {
            // As the server scans: a "*" followed by anything but "/" is passed
            // over together with that character, so "**/" does not close.
            int cl = l;
            int j = i + 2;
            bool closed = false;
            // Yields "\n" between lines, as in the server's joined text, and kEnd after the last
            // line; cl and j always point at the character to read next.
            const auto next = [&]() -> char16_t { // the character at (cl, j), stepping past it
                const QString& line = lines.at(cl);
                if (j < line.size())
                    return line.at(j++).unicode();
                if (cl + 1 >= lineCount)
                    return kEnd;
                ++cl;
                j = 0;
                return u'\n';
            };
            for (;;) {
                char16_t e = next();
                if (e == kEnd)
                    break;
                if (e == u'*') {
                    e = next();
                    if (e == kEnd)
                        break;
                    if (e == u'/') {
                        closed = true;
                        break;
                    }
                }
            }
            t.kind = closed ? MooToken::Comment : MooToken::Invalid;
            t.endLine = cl;
            t.end = closed ? j : int(lines.at(cl).size());
            // Resume right after the comment. If it closed at its line's end, the blank skip then
            // moves on to the next line.
            l = cl;
            i = t.end;
            out.push_back(std::move(t));
            continue;
        }

        // "#-007" keeps its sign and zeros in text. "#x" gives an Invalid token of just "#", and
        // "#-" one of "#-", and lexing goes on with what follows.
        if (c == u'#') {
            int j = i + 1;
            if (at(j) == u'-')
                ++j;
            if (!isDigit(at(j))) {
                finish(MooToken::Invalid, std::min(j, n));
                continue;
            }
            while (isDigit(at(j)))
                ++j;
            t.text = shared(text, i, j);
            finish(MooToken::Object, j);
            continue;
        }

        // A "." starts a number only before a digit, so ".5" is a Float while "." and ".." fall to
        // symbols.
        if (isDigit(c) || (c == u'.' && isDigit(at(i + 1)))) {
            int j = i;
            bool isFloat = false;
            while (isDigit(at(j)))
                ++j;
            if (at(j) == u'.') {
                const char16_t next = at(j + 1);
                if (isDigit(next)) {
                    isFloat = true;
                    ++j;
                    while (isDigit(at(j)))
                        ++j;
                } else if (next != u'.') {
                    // "1." is a float; "1..2" is a range.
                    isFloat = true;
                    ++j;
                }
            }
            // "1.5e-3" runs through every step: digits "1", ".5", "e", "-", "3", giving a Float
            // with that text. "1.e3" is a Float too.
            if (at(j) == u'e' || at(j) == u'E') {
                isFloat = true;
                ++j;
                if (at(j) == u'+' || at(j) == u'-')
                    ++j;
                // "1e" and "1e+" each become one Invalid token. In "1ex" the Invalid token is
                // "1e", and "x" follows as a Name.
                if (!isDigit(at(j))) {
                    finish(MooToken::Invalid, std::min(j, n));
                    continue;
                }
                while (isDigit(at(j)))
                    ++j;
            }
            t.text = shared(text, i, j);
            finish(isFloat ? MooToken::Float : MooToken::Integer, j);
            continue;
        }

        // Names stop at the line's end through j < n. Keywords and error names come out as Name
        // too, for IsMooKeyword to sort out.
        if (isIdentStart(c)) {
            int j = i + 1;
            while (j < n && isIdentChar(d[j].unicode()))
                ++j;
            t.text = shared(text, i, j);
            finish(MooToken::Name, j);
            continue;
        }

        // A string never crosses lines: with no closing quote on its line it is Invalid up to the
        // line's end. A final backslash can push j to n + 1, hence the min below.
        if (c == u'"') {
            int j = i + 1;
            bool closed = false;
            bool escaped = false;
            while (j < n) {
                if (d[j] == u'"') {
                    closed = true;
                    break;
                }
                if (d[j] == u'\\') {
                    escaped = true;
                    ++j; // a backslash takes the next character as it is
                }
                ++j;
            }
            const int end = std::min(j, n);
            if (!closed) {
                finish(MooToken::Invalid, end);
                continue;
            }
            // Without escapes the value is a plain slice. Otherwise each backslash is dropped and
            // the character after it is kept as it is, so "\n" gives "n".
            if (!escaped) {
                t.text = text.mid(i + 1, j - i - 1);
            } else {
                t.text.reserve(j - i);
                for (int k = i + 1; k < j; ++k) {
                    if (d[k] == u'\\')
                        ++k;
                    t.text += d[k];
                }
            }
            // j points at the closing quote, so the token ends one past it.
            finish(MooToken::String, j + 1);
            continue;
        }

        // Control characters other than tab, DEL and everything above ASCII land here, each as its
        // own Invalid token.
        if (c < 0x20 || c >= 0x7F) {
            // A surrogate pair is one character.
            const int end = QChar::isHighSurrogate(c) && i + 1 < n && d[i + 1].isLowSurrogate() ? i + 2 : i + 1;
            finish(MooToken::Invalid, end);
            continue;
        }

        // What is left is printable ASCII. symbolAt gives one or two characters, and the end
        // follows from their count: "==" ends two past i.
        t.text = symbolAt(d + i, n - i, l + 1 < lineCount, dialect);
        const int end = i + int(t.text.size());
        finish(MooToken::Symbol, end);
    }
    return out;
}

#include "MooTokens.h"

#include <QRegularExpression>

namespace {

constexpr char16_t kEnd = 0xFFFF; // past the last line

// The verb's lines as one stream, a line feed between two lines, as the server's
// parser reads a program.
class Cursor {
public:
    explicit Cursor(const QStringList& lines) : lines(lines) {}

    char16_t Peek(int ahead = 0) const
    {
        int l = line, p = pos;
        for (;;) {
            if (l >= lines.size())
                return kEnd;
            const QString& text = lines.at(l);
            if (p + ahead < text.size())
                return text.at(p + ahead).unicode();
            ahead -= text.size() - p;
            if (ahead == 0)
                return l + 1 < lines.size() ? u'\n' : kEnd;
            --ahead;
            ++l;
            p = 0;
        }
    }
    void Advance()
    {
        if (line >= lines.size())
            return;
        if (pos < lines.at(line).size())
            ++pos;
        else {
            ++line;
            pos = 0;
        }
    }
    int Line() const { return line; }
    int Pos() const { return pos; }

private:
    const QStringList& lines;
    int line = 0;
    int pos = 0;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isIdentStart(char16_t c) { return isAlpha(c) || c == u'_'; }
bool isIdentChar(char16_t c) { return isIdentStart(c) || isDigit(c); }

// What the servers read as blank between tokens and what still reaches them:
// other control characters never arrive (the network layer drops them).
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// The operators of two characters; the rest are one character each.
QString symbolAt(Cursor& in, MooDialect dialect)
{
    const char16_t c = in.Peek();
    const char16_t n = in.Peek(1);
    const bool toast = dialect == MooDialect::ToastStunt;
    auto two = [&](const char* s) {
        in.Advance();
        in.Advance();
        return QString::fromLatin1(s);
    };
    switch (c) {
    case u'>':
        if (toast && n == u'>')
            return two(">>");
        if (n == u'=')
            return two(">=");
        break;
    case u'<':
        if (toast && n == u'<')
            return two("<<");
        if (n == u'=')
            return two("<=");
        break;
    case u'=':
        if (n == u'=')
            return two("==");
        if (n == u'>')
            return two("=>");
        break;
    case u'!':
        if (n == u'=')
            return two("!=");
        break;
    case u'|':
        if (toast && n == u'.')
            return two("|.");
        if (n == u'|')
            return two("||");
        break;
    case u'&':
        if (toast && n == u'.')
            return two("&.");
        if (n == u'&')
            return two("&&");
        break;
    case u'^':
        // "x[^..$]" keeps its "^"; otherwise "^." is exclusive or.
        if (toast && n == u'.' && in.Peek(2) != u'.')
            return two("^.");
        break;
    case u'-':
        if (toast && n == u'>')
            return two("->");
        break;
    case u'.':
        if (n == u'.')
            return two("..");
        break;
    default:
        break;
    }
    in.Advance();
    return QString(QChar(c));
}

} // namespace

MooDialect DialectOfServerVersion(const QString& version)
{
    static const QRegularExpression major(QStringLiteral("^\\s*(\\d+)\\."));
    const QRegularExpressionMatch m = major.match(version);
    if (!m.hasMatch())
        return MooDialect::Unknown;
    const int n = m.captured(1).toInt();
    if (n == 1)
        return MooDialect::LambdaMoo;
    return n == 2 ? MooDialect::ToastStunt : MooDialect::Unknown;
}

namespace {

// The words by their length: most names are no keyword and are passed over on their length.
bool inTable(const QString& word, std::initializer_list<QLatin1StringView> words)
{
    for (const QLatin1StringView w : words)
        if (w.size() == word.size() && word.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool IsMooErrorName(const QString& word, MooDialect dialect)
{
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
    return inTable(word, common) || (dialect == MooDialect::ToastStunt && inTable(word, toast));
}

bool IsMooKeyword(const QString& word, MooDialect dialect)
{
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
    return inTable(word, words) || IsMooErrorName(word, dialect);
}

QList<MooToken> LexMoo(const QStringList& lines, MooDialect dialect)
{
    QList<MooToken> out;
    qsizetype size = 0;
    for (const QString& l : lines)
        size += l.size();
    out.reserve(size / 4 + 1);
    Cursor in(lines);
    for (;;) {
        while (isBlank(in.Peek()))
            in.Advance();
        const char16_t c = in.Peek();
        if (c == kEnd)
            break;
        MooToken t;
        t.line = in.Line();
        t.start = in.Pos();
        const auto finish = [&](MooToken::Kind kind) {
            t.kind = kind;
            if (kind == MooToken::Invalid)
                t.text.clear();
            t.endLine = in.Line();
            t.end = in.Pos();
            out << t;
        };

        if (c == u'/' && in.Peek(1) == u'*') {
            in.Advance();
            in.Advance();
            // As the server scans: a "*" followed by anything but "/" is passed
            // over together with that character, so "**/" does not close.
            bool closed = false;
            for (;;) {
                char16_t d = in.Peek();
                if (d == kEnd)
                    break;
                in.Advance();
                if (d == u'*') {
                    d = in.Peek();
                    if (d == kEnd)
                        break;
                    in.Advance();
                    if (d == u'/') {
                        closed = true;
                        break;
                    }
                }
            }
            finish(closed ? MooToken::Comment : MooToken::Invalid);
            continue;
        }

        if (c == u'#') {
            in.Advance();
            if (in.Peek() == u'-')
                in.Advance();
            if (!isDigit(in.Peek())) {
                finish(MooToken::Invalid);
                continue;
            }
            while (isDigit(in.Peek()))
                in.Advance();
            t.text = lines.at(t.line).mid(t.start, in.Pos() - t.start);
            finish(MooToken::Object);
            continue;
        }

        if (isDigit(c) || (c == u'.' && isDigit(in.Peek(1)))) {
            QString lexeme;
            bool isFloat = false;
            while (isDigit(in.Peek())) {
                lexeme += QChar(in.Peek());
                in.Advance();
            }
            if (in.Peek() == u'.') {
                const char16_t next = in.Peek(1);
                if (isDigit(next)) {
                    isFloat = true;
                    do {
                        lexeme += QChar(in.Peek());
                        in.Advance();
                    } while (isDigit(in.Peek()));
                } else if (next != u'.') {
                    // "1." is a float; "1..2" is a range.
                    isFloat = true;
                    lexeme += u'.';
                    in.Advance();
                }
            }
            if (in.Peek() == u'e' || in.Peek() == u'E') {
                isFloat = true;
                lexeme += QChar(in.Peek());
                in.Advance();
                if (in.Peek() == u'+' || in.Peek() == u'-') {
                    lexeme += QChar(in.Peek());
                    in.Advance();
                }
                if (!isDigit(in.Peek())) {
                    finish(MooToken::Invalid);
                    continue;
                }
                while (isDigit(in.Peek())) {
                    lexeme += QChar(in.Peek());
                    in.Advance();
                }
            }
            t.text = lexeme;
            finish(isFloat ? MooToken::Float : MooToken::Integer);
            continue;
        }

        if (isIdentStart(c)) {
            while (isIdentChar(in.Peek())) {
                t.text += QChar(in.Peek());
                in.Advance();
            }
            finish(MooToken::Name);
            continue;
        }

        if (c == u'"') {
            in.Advance();
            bool closed = false;
            for (;;) {
                char16_t d = in.Peek();
                if (d == u'"') {
                    in.Advance();
                    closed = true;
                    break;
                }
                // A backslash takes the next character as it is: "\n" is "n".
                if (d == u'\\') {
                    in.Advance();
                    d = in.Peek();
                }
                if (d == u'\n' || d == kEnd)
                    break;
                t.text += QChar(d);
                in.Advance();
            }
            finish(closed ? MooToken::String : MooToken::Invalid);
            continue;
        }

        if (c < 0x20 || c >= 0x7F) {
            in.Advance();
            // A surrogate pair is one character.
            if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(in.Peek()))
                in.Advance();
            finish(MooToken::Invalid);
            continue;
        }

        t.text = symbolAt(in, dialect);
        finish(MooToken::Symbol);
    }
    return out;
}

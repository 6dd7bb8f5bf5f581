/*
 * Reads MOO literals with Reader, a recursive-descent parser over one QStringView whose single
 * position pos advances as each part is taken. Value picks a branch by the first non-blank
 * character, and lists and maps call back into Value one level deeper. On failure nothing is
 * returned and pos stays where reading stopped, so ReadMooValue can still report that place.
 * ReadEvalReply builds on it to accept a "=> " line, with a name allowed after an object or error.
 * Writing runs the other way through the recursive Write, with FloatText for floats and
 * AppendQuoted for strings, which MooStringLiteral also uses with control characters dropped.
 */
#include "MooValue.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <string>

MooValue MooValue::Int(qint64 n) { return MooValue(Kind::Int, n); }
MooValue MooValue::Float(double d) { return MooValue(Kind::Float, d); }
MooValue MooValue::Str(QString s) { return MooValue(Kind::Str, std::move(s)); }
MooValue MooValue::Obj(qint64 n) { return MooValue(Kind::Obj, n); }
MooValue MooValue::Err(QString name) { return MooValue(Kind::Err, std::move(name)); }
MooValue MooValue::List(Items items) { return MooValue(Kind::List, std::move(items)); }
MooValue MooValue::Map(Entries entries) { return MooValue(Kind::Map, std::move(entries)); }
// Bool is stored as the qint64 1 or 0, which AsBool reads back.
MooValue MooValue::Bool(bool b) { return MooValue(Kind::Bool, qint64(b ? 1 : 0)); }

namespace {
// Returned by reference when an accessor meets another kind. They live for the whole program, so
// such a reference never dangles.
const QString kNoText;
const MooValue::Items kNoItems;
const MooValue::Entries kNoEntries;
} // namespace

const QString& MooValue::AsStr() const { return IsStr() ? std::get<QString>(m_data) : kNoText; }
const QString& MooValue::AsErr() const { return IsErr() ? std::get<QString>(m_data) : kNoText; }
const MooValue::Items& MooValue::AsList() const { return IsList() ? std::get<Items>(m_data) : kNoItems; }
const MooValue::Entries& MooValue::AsMap() const { return IsMap() ? std::get<Entries>(m_data) : kNoEntries; }

bool operator==(const MooValue& a, const MooValue& b)
{
    // Kinds are compared first: Int 1 and Bool true both hold the qint64 1 but are unequal, as are
    // Int 5 and Obj 5.
    if (a.m_kind != b.m_kind)
        return false;
    // Comparing bit patterns also makes a NaN equal to a NaN with the same bits.
    if (a.IsFloat())
        return std::bit_cast<quint64>(a.AsFloat()) == std::bit_cast<quint64>(b.AsFloat());
    // The variant compare recurses through items and entries with this operator. Entries compare
    // in order, so the same pairs in another order are unequal.
    return a.m_data == b.m_data;
}

// ---- reading ----------------------------------------------------------------

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool IsWordChar(QChar c)
{
    return IsDigit(c) || IsUpper(c) || (c >= u'a' && c <= u'z') || c == u'_';
}

// The server prints its largest float rounded to 15 digits, a text that is
// itself past the largest double (its own parser refuses it as out of range).
constexpr char kLargestPrinted[] = "1.79769313486232e+308";

class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    // Public so that ReadMooValue can report where reading stopped. It only advances, except that
    // a number or object refused for its value sends it back to that value's start.
    qsizetype pos = 0;

    std::optional<MooValue> Value(int depth)
    {
        // Blanks before a value are skipped here, so callers may leave them; blanks after it are
        // left for the caller.
        SkipBlanks();
        const QChar c = Peek();
        if (c == u'"')
            return String();
        if (c == u'#')
            return Object();
        if (c == u'{')
            return ListOf(depth);
        if (c == u'[')
            return MapOf(depth);
        if (c == u'-' || IsDigit(c))
            return Number();
        // Only these three letters begin a word: E_ errors, true and false. Anything else, such as
        // "inf.0", is no value, and pos stays on its first character.
        if (c == u'E' || c == u't' || c == u'f')
            return Word();
        return std::nullopt;
    }

private:
    QStringView m_text;

    QChar Peek(qsizetype ahead = 0) const
    {
        // A null QChar past the end matches no test but counts as a boundary, so every scan stops
        // at the end of text.
        return pos + ahead < m_text.size() ? m_text[pos + ahead] : QChar();
    }
    void SkipBlanks()
    {
        while (pos < m_text.size() && IsBlank(m_text[pos]))
            ++pos;
    }
    bool Eat(QChar c)
    {
        if (Peek() != c)
            return false;
        ++pos;
        return true;
    }
    bool Eat(QStringView s)
    {
        if (!m_text.sliced(pos).startsWith(s))
            return false;
        pos += s.size();
        return true;
    }
    // A number, object or name must not run on into more of a word: "12abc"
    // and "#5.name" are no literals.
    bool AtBoundary() const
    {
        const QChar c = Peek();
        return !IsWordChar(c) && c != u'.';
    }
    qsizetype Digits()
    {
        const qsizetype start = pos;
        while (IsDigit(Peek()))
            ++pos;
        return pos - start;
    }

    std::optional<MooValue> String()
    {
        // The first pass only finds the closing quote and counts escapes so the copy can be sized.
        // A backslash hides the character after it, so an escaped quote does not close.
        const qsizetype start = ++pos;
        qsizetype escapes = 0;
        qsizetype i = start;
        const qsizetype n = m_text.size();
        while (i < n && m_text[i] != u'"') {
            if (m_text[i] == u'\\') {
                ++escapes;
                ++i;
            }
            ++i;
        }
        // Unclosed: pos goes to the end of text, where the reader gave up.
        if (i >= n) {
            pos = n;
            return std::nullopt;
        }
        QString s;
        if (escapes == 0) {
            s = m_text.sliced(start, i - start).toString();
        } else {
            s.reserve(i - start - escapes);
            // Copies the run up to each backslash, then the one character it escapes: for a\"b the
            // runs are "a" and "b" with '"' between, giving a"b.
            for (qsizetype j = start; j < i;) {
                const qsizetype found = m_text.sliced(j, i - j).indexOf(u'\\');
                const qsizetype slash = found < 0 ? i : j + found;
                s += m_text.sliced(j, slash - j);
                if (slash < i)
                    s += m_text[slash + 1];
                j = slash + 2;
            }
        }
        pos = i + 1;
        return MooValue::Str(std::move(s));
    }

    // Digits from start to pos, with an optional '-' first, as a qint64.
    std::optional<qint64> Integer(qsizetype start) const
    {
        const bool negative = m_text[start] == u'-';
        // The bound is 2^63 for a negative number and 2^63 - 1 otherwise, so
        // "-9223372036854775808" reads but "9223372036854775808" is refused.
        const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
        quint64 n = 0;
        for (qsizetype i = start + (negative ? 1 : 0); i < pos; ++i) {
            const unsigned d = m_text[i].unicode() - u'0';
            // Refuses before n * 10 + d could pass limit, so the unsigned n never wraps.
            if (n > (limit - d) / 10)
                return std::nullopt;
            n = n * 10 + d;
        }
        // 0 - n negates in unsigned arithmetic; for 2^63 the conversion gives the least qint64.
        return negative ? qint64(0 - n) : qint64(n);
    }

    std::optional<MooValue> Object()
    {
        ++pos;
        const qsizetype start = pos;
        // "#-1" gives Obj(-1). Digits must follow the optional sign, and "#5.name" fails the
        // boundary check.
        Eat(QChar(u'-'));
        if (Digits() == 0 || !AtBoundary())
            return std::nullopt;
        const std::optional<qint64> n = Integer(start);
        if (!n) {
            pos = start;
            return std::nullopt;
        }
        return MooValue::Obj(*n);
    }

    // A '-' must be followed by a digit, so "-" and "-.5" are refused; ".5" never gets here, since
    // Value does not dispatch on '.'.
    std::optional<MooValue> Number()
    {
        const qsizetype start = pos;
        Eat(QChar(u'-'));
        if (Digits() == 0)
            return std::nullopt;
        bool isFloat = false;
        // A fraction needs a digit after the '.', so "1." leaves the '.' unread, and it then fails
        // AtBoundary.
        if (Peek() == u'.' && IsDigit(Peek(1))) {
            ++pos;
            Digits();
            isFloat = true;
        }
        // An exponent is taken only when a digit follows, with or without a sign. In "1e" it stays
        // unread, and its 'e' then fails the boundary.
        if ((Peek() == u'e' || Peek() == u'E')
            && (IsDigit(Peek(1)) || ((Peek(1) == u'+' || Peek(1) == u'-') && IsDigit(Peek(2))))) {
            pos += IsDigit(Peek(1)) ? 1 : 2;
            Digits();
            isFloat = true;
        }
        if (!AtBoundary())
            return std::nullopt;
        if (!isFloat) {
            const std::optional<qint64> n = Integer(start);
            if (!n) {
                pos = start;
                return std::nullopt;
            }
            return MooValue::Int(*n);
        }
        // Only ASCII characters were taken, so Latin-1 hands from_chars the text unchanged.
        const std::string token = m_text.sliced(start, pos - start).toLatin1().toStdString();
        double d = 0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
        // Out of range is accepted only for the server's own text for its largest float, read as
        // plus or minus DBL_MAX; "1e999" and the like are refused below.
        if (ec == std::errc::result_out_of_range) {
            const bool negative = token[0] == '-';
            if (token.compare(negative ? 1 : 0, std::string::npos, kLargestPrinted) == 0)
                return MooValue::Float(negative ? -DBL_MAX : DBL_MAX);
        }
        // from_chars must take the whole token; any failure sends pos back to the number's start.
        if (ec != std::errc() || end != token.data() + token.size()) {
            pos = start;
            return std::nullopt;
        }
        return MooValue::Float(d);
    }

    std::optional<MooValue> Word()
    {
        const qsizetype start = pos;
        // An error is "E_" followed by at least one uppercase letter or underscore, and any such
        // name reads. "E_PERM" reads; "E_perm" and "E_" do not. The kept name includes "E_".
        if (Eat(u"E_")) {
            const qsizetype nameStart = pos;
            while (IsUpper(Peek()) || Peek() == u'_')
                ++pos;
            if (pos == nameStart || !AtBoundary())
                return std::nullopt;
            return MooValue::Err(m_text.sliced(start, pos - start).toString());
        }
        // Eat moves pos even when the boundary fails, so "trueish" stops after "true", and the
        // false test fails from there too.
        if (Eat(u"true") && AtBoundary())
            return MooValue::Bool(true);
        if (Eat(u"false") && AtBoundary())
            return MooValue::Bool(false);
        return std::nullopt;
    }

    std::optional<MooValue> ListOf(int depth)
    {
        // Checked before the bracket is taken. Value(0) starts at depth 0, so 1000 nested brackets
        // read, and a 1001st is refused with pos on it.
        if (depth >= kMooMaxDepth)
            return std::nullopt;
        ++pos;
        MooValue::Items items;
        SkipBlanks();
        // An empty list may hold blanks, as in "{ }". A trailing comma, as in "{1,}", fails
        // because Value then finds '}'.
        if (Eat(QChar(u'}')))
            return MooValue::List(std::move(items));
        for (;;) {
            std::optional<MooValue> v = Value(depth + 1);
            if (!v)
                return std::nullopt;
            items.push_back(std::move(*v));
            SkipBlanks();
            if (Eat(QChar(u'}')))
                return MooValue::List(std::move(items));
            if (!Eat(QChar(u',')))
                return std::nullopt;
        }
    }

    std::optional<MooValue> MapOf(int depth)
    {
        if (depth >= kMooMaxDepth)
            return std::nullopt;
        ++pos;
        MooValue::Entries entries;
        SkipBlanks();
        if (Eat(QChar(u']')))
            return MooValue::Map(std::move(entries));
        for (;;) {
            // Any value reads as a key, lists included, and repeated keys are all kept in order.
            std::optional<MooValue> key = Value(depth + 1);
            if (!key)
                return std::nullopt;
            SkipBlanks();
            // Blanks may stand on both sides of "->": SkipBlanks takes those before it, and
            // Value's own skip those after.
            if (!Eat(u"->"))
                return std::nullopt;
            std::optional<MooValue> value = Value(depth + 1);
            if (!value)
                return std::nullopt;
            entries.emplace_back(std::move(*key), std::move(*value));
            SkipBlanks();
            if (Eat(QChar(u']')))
                return MooValue::Map(std::move(entries));
            if (!Eat(QChar(u',')))
                return std::nullopt;
        }
    }
};

} // namespace

std::optional<MooValue> ReadMooValue(QStringView text, qsizetype* end)
{
    Reader r(text);
    std::optional<MooValue> v = r.Value(0);
    // *end is set on failure too, to where the reader stopped.
    if (end)
        *end = r.pos;
    return v;
}

std::optional<MooValue> ReadEvalReply(QStringView line)
{
    static constexpr QStringView kPrefix = u"=> ";
    // The prefix must match exactly: "=>" and one blank. Further blanks before the value are
    // skipped by Value.
    if (!line.startsWith(kPrefix))
        return std::nullopt;
    qsizetype end = 0;
    std::optional<MooValue> v = ReadMooValue(line.sliced(kPrefix.size()), &end);
    if (!v)
        return std::nullopt;
    // Trailing blanks after the value are ignored; anything else is allowed only after an object
    // or an error.
    QStringView rest = line.sliced(kPrefix.size() + end);
    while (!rest.isEmpty() && IsBlank(rest.back()))
        rest.chop(1);
    if (rest.isEmpty())
        return v;
    if (!v->IsObj() && !v->IsErr())
        return std::nullopt;
    // Exactly two blanks, then a part in parentheses or angle brackets: "=> #97  (Widget)" reads,
    // but "=> #97 (Widget)" and "=> 5  (x)" do not.
    if ((rest.startsWith(u"  (") && rest.endsWith(u')')) || (rest.startsWith(u"  <") && rest.endsWith(u'>')))
        return v;
    return std::nullopt;
}

// ---- writing ----------------------------------------------------------------

namespace {

QString FloatText(double d)
{
    char buf[64];
    char* last = buf;
    // Tries 15, 16 and then 17 significant digits and keeps the first that reads back to d; 17
    // always does for a finite double. A 15-digit text past the largest double, like
    // kLargestPrinted, fails the read and moves on. A NaN never compares equal, so it keeps the
    // last try.
    for (int digits = 15; digits <= 17; ++digits) {
        last = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits).ptr;
        double back = 0;
        const auto r = std::from_chars(buf, last, back);
        if (r.ec == std::errc() && back == d)
            break;
    }
    QString s = QString::fromLatin1(buf, last - buf);
    // As the server does, so the text reads back as a float, not an integer.
    if (!s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

// Unchanged runs go in whole: a long string costs one copy.
void AppendQuoted(QString& out, QStringView text, bool commandSafe)
{
    out += u'"';
    // run is where the text not yet copied begins. A quote or backslash copies up to itself and
    // then stays at the head of the next run, behind an added backslash. A dropped character
    // copies up to itself, and the next run starts after it. The text a"b is written "a\"b".
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Tab is the only control character kept; codes from 128 up go out as they are.
        const bool drop = commandSafe && ((c < 32 && c != u'\t') || c == 127);
        if (!drop && c != u'"' && c != u'\\')
            continue;
        out += text.sliced(run, i - run);
        run = drop ? i + 1 : i;
        if (!drop)
            out += u'\\';
    }
    out += text.sliced(run);
    out += u'"';
}

void Write(QString& out, const MooValue& v)
{
    switch (v.kind()) {
    case MooValue::Kind::Int:
        out += QString::number(v.AsInt());
        break;
    case MooValue::Kind::Float:
        out += FloatText(v.AsFloat());
        break;
    case MooValue::Kind::Str:
        AppendQuoted(out, v.AsStr(), false);
        break;
    case MooValue::Kind::Obj:
        // Negative objects print as "#-1".
        out += u'#';
        out += QString::number(v.AsObj());
        break;
    case MooValue::Kind::Err:
        // An error prints as its name, in the form Word reads back.
        out += v.AsErr();
        break;
    // Recursion follows the tree, with items and entries parted by ", ".
    case MooValue::Kind::List: {
        out += u'{';
        bool first = true;
        for (const MooValue& item : v.AsList()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            Write(out, item);
        }
        out += u'}';
        break;
    }
    case MooValue::Kind::Map: {
        out += u'[';
        bool first = true;
        for (const auto& [key, value] : v.AsMap()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            // Entries go out in their stored order, as "[k -> v, ...]".
            Write(out, key);
            out += QLatin1String(" -> ");
            Write(out, value);
        }
        out += u']';
        break;
    }
    case MooValue::Kind::Bool:
        out += v.AsBool() ? QLatin1String("true") : QLatin1String("false");
        break;
    }
}

} // namespace

QString ToMooLiteral(const MooValue& v)
{
    QString out;
    Write(out, v);
    return out;
}

QString MooStringLiteral(QStringView text)
{
    QString out;
    // Sized for the text and its two quotes; escapes grow it further, and dropped characters leave
    // spare room.
    out.reserve(text.size() + 2);
    AppendQuoted(out, text, true);
    return out;
}

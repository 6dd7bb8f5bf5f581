/*
 * Cuts text into fields and reads numbers from it. ParseSepField and Parse consume the text they
 * take from, GetField and GetSepField leave it alone and count to a field, and Explode splits a
 * whole line as ParseSepField would. atol rests on Convert, which reports the 1-based position
 * where reading stopped.
 */
#include "krylib.h"

namespace krylib {

namespace {

bool IsTrimmed(QChar c) { return c.unicode() <= 32; }

// Bounds of s without leading and trailing characters of code 32 or less.
void TrimBounds(QStringView s, qsizetype& begin, qsizetype& end)
{
    while (begin < end && IsTrimmed(s[begin]))
        ++begin;
    while (end > begin && IsTrimmed(s[end - 1]))
        --end;
}

QString Trimmed(QStringView s)
{
    qsizetype b = 0, e = s.size();
    TrimBounds(s, b, e);
    return s.mid(b, e - b).toString();
}

bool IsSep(QChar c, QStringView sep) { return sep.contains(c); }

bool IsTabOnly(QStringView sep) { return sep.size() == 1 && sep[0] == QLatin1Char('\t'); }

bool IsBlankOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

struct Conversion {
    quint32 value;     // the 32-bit pattern read so far
    qsizetype errorPos; // 0: whole text accepted; else 1-based position
};

// Unsigned arithmetic throughout: the wrap-around is part of the result, and
// signed overflow would be undefined.
Conversion Convert(QStringView s)
{
    const qsizetype n = s.size();
    if (n == 0)
        return {0, 1};
    qsizetype i = 0;
    while (i < n && s[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }

    bool hex = false;
    // A single "$", "x" or "X" is a prefix on its own; "0x" needs a second character, so a lone
    // "0" stays decimal.
    if (i < n && (s[i] == QLatin1Char('$') || s[i] == QLatin1Char('x') || s[i] == QLatin1Char('X'))) {
        hex = true;
        i += 1;
    } else if (i + 1 < n && s[i] == QLatin1Char('0')
               && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }

    quint32 value = 0;
    if (hex) {
        if (i >= n)
            return {0, i + 1}; // a prefix without any digit
        for (; i < n; ++i) {
            const int d = HexDigit(s[i]);
            // Above 0x0FFFFFFF another digit would push bits out, so at most eight digits are
            // read: "$123456789" stops at the ninth with 0x12345678.
            if (d < 0 || value > 0x0FFFFFFFu)
                return {value, i + 1};
            value = (value << 4) | quint32(d);
        }
        if (negative)
            value = 0u - value;
        return {value, 0};
    }

    for (; i < n; ++i) {
        const char16_t u = s[i].unicode();
        // 214748364 is the largest value that may take another digit, so at most ten digits are
        // read.
        if (u < '0' || u > '9' || value > 214748364u)
            return {value, i + 1};
        value = value * 10u + quint32(u - '0'); // at most 2147483649
    }
    if (negative) {
        value = 0u - value;
        // Fails only when the negated value reads positive: "-2147483648" is the lowest qint32 and
        // passes, while "-2147483649" negates to 2147483647 and fails.
        return {value, static_cast<qint32>(value) <= 0 ? 0 : n + 1};
    }
    return {value, value <= 2147483647u ? 0 : n + 1};
}

} // namespace

QString ParseSepField(QString& s, const QString& sep)
{
    if (!IsTabOnly(sep))
        s = Trimmed(s);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (IsSep(s[i], sep)) {
            // The field is cut untrimmed, so "a , b" with "," gives "a " and leaves " b", whose
            // blank the next call trims.
            QString field = s.left(i);
            s.remove(0, i + 1);
            return field;
        }
    }
    QString field = s;
    s.clear();
    return field;
}

QString Parse(QString& s)
{
    s = Trimmed(s);
    qsizetype pos = s.indexOf(QLatin1Char(' '));
    if (pos < 0)
        pos = s.size();
    QString word = Trimmed(QStringView(s).left(pos));
    // Trimming the rest swallows the whole run of spaces after the word: "look   at me" gives
    // "look" and leaves "at me".
    s = pos < s.size() ? Trimmed(QStringView(s).mid(pos + 1)) : QString();
    return word;
}

qint32 atol(const QString& s)
{
    const Conversion c = Convert(s);
    if (c.errorPos > 0)
        return static_cast<qint32>(Convert(QStringView(s).left(c.errorPos - 1)).value);
    return static_cast<qint32>(c.value);
}

QString GetField(const QString& s, int num)
{
    const QString t = Trimmed(s);
    qsizetype field = 1;
    QString result;
    qsizetype i = 0;
    while (i < t.size()) {
        if (IsBlankOrTab(t[i])) {
            ++field;
            // A run of blanks and tabs counts as one separator; a num of 0 or less never matches
            // and gives an empty string.
            if (field > num)
                break;
            while (i < t.size() && IsBlankOrTab(t[i]))
                ++i;
        } else {
            if (field == num)
                result += t[i];
            ++i;
        }
    }
    return result;
}

QString GetSepField(const QString& s, int num, const QString& sep)
{
    const QString t = Trimmed(s);
    qsizetype field = 1;
    QString result;
    for (const QChar c : t) {
        if (IsSep(c, sep)) {
            // Every separator counts, so GetSepField("a,,b", 3, ",") is "b" and field 2 is empty.
            ++field;
            if (field > num)
                break;
        } else if (field == num) {
            result += c;
        }
    }
    return result;
}

// Same fields as repeated ParseSepField calls, but walking indices instead of
// shortening the text each time, so a long line costs one pass, not n^2.
void Explode(QString source, const QString& sep, QStringList& t)
{
    t.clear();
    const QStringView src(source);
    const bool trim = !IsTabOnly(sep);
    qsizetype begin = 0, end = src.size();
    // Empty source gives no field, and a trailing separator adds none: "a,b," with "," gives a and
    // b.
    while (begin < end) {
        if (trim) {
            TrimBounds(src, begin, end);
            if (begin == end) {
                t.append(QString()); // a blank-only rest is one empty field
                break;
            }
        }
        qsizetype i = begin;
        while (i < end && !IsSep(src[i], sep))
            ++i;
        t.append(src.mid(begin, i - begin).toString());
        begin = i + 1; // past the separator, or past the end
    }
}

} // namespace krylib

/*
 * Mirrors the server's name matching: Split and Unstarred take names apart, Matches walks a names
 * string against a word, FirstMatch and ExactFind pick a verb's place from a Listing, and the
 * remaining functions shape words for commands. Every case-blind comparison goes through Fold,
 * which changes ASCII letters only.
 */
#include "VerbNames.h"

namespace VerbNames {

namespace {

// The server folds letter case through a table made with tolower() in the C
// locale: ASCII letters only.
char16_t Fold(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c; }

bool EqualFolded(QStringView a, QStringView b)
{
    // Fold maps each UTF-16 unit to exactly one unit, so strings of different lengths can never
    // compare equal.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (Fold(a[i].unicode()) != Fold(b[i].unicode()))
            return false;
    return true;
}

// Whether `name` stands as a whole name in names (blank-separated).
bool HasWholeName(QStringView names, QStringView name, bool caseMatters)
{
    for (const QString& n : Split(names))
        if (caseMatters ? n == name : EqualFolded(n, name))
            return true;
    return false;
}

bool ContainsBlank(QStringView s) { return s.contains(QLatin1Char(' ')); }

} // namespace

QStringList Split(QStringView names)
{
    QStringList out;
    for (QStringView piece : names.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << piece.toString();
    return out;
}

QString Unstarred(QStringView name)
{
    QString out = name.toString();
    out.remove(QLatin1Char('*'));
    return out;
}

bool Matches(QStringView names, QStringView word)
{
    // star records the last run of stars met in the current name: Inner when name text follows it,
    // End when it closes the name.
    enum { None, Inner, End } star;
    const qsizetype n = names.size();
    // Past the end nameAt gives NUL, so the end of the string ends the last name just as a blank
    // would.
    auto nameAt = [&](qsizetype i) -> char16_t { return i < n ? names[i].unicode() : u'\0'; };
    qsizetype v = 0;
    while (v < n) {
        qsizetype w = 0;
        star = None;
        for (;;) {
            // For names "g*et" and word "ge": g matches, the star sets Inner, e matches, then the
            // word runs out at t, and the test below accepts it because a star was passed.
            while (nameAt(v) == u'*') {
                ++v;
                star = (nameAt(v) == u'\0' || nameAt(v) == u' ') ? End : Inner;
            }
            if (nameAt(v) == u'\0' || nameAt(v) == u' ' || w >= word.size()
                || Fold(word[w].unicode()) != Fold(nameAt(v)))
                break;
            ++w;
            ++v;
        }
        // A used-up word matches when a star was passed or its name ended at the same point; a
        // word with letters left over matches only after a closing star.
        if (w >= word.size() ? (star != None || nameAt(v) == u'\0' || nameAt(v) == u' ') : star == End)
            return true;
        while (v < n && names[v] != QLatin1Char(' '))
            ++v;
        while (v < n && names[v] == QLatin1Char(' '))
            ++v;
    }
    return false;
}

int FirstMatch(const Listing& verbs, QStringView word)
{
    for (qsizetype i = 0; i < verbs.size(); ++i) {
        // An unreadable verb before any match might be the one the server takes, so nothing can be
        // told.
        if (!verbs.at(i))
            return -1;
        if (Matches(*verbs.at(i), word))
            return int(i + 1);
    }
    return 0;
}

int ExactFind(const Listing& verbs, QStringView request)
{
    // Ranks, best first: the whole names string, one name, one name without
    // its stars; each with letter case counting, then ignoring it.
    const bool oneWord = !ContainsBlank(request);
    int found = 0, best = 7;
    for (qsizetype i = 0; i < verbs.size(); ++i) {
        if (!verbs.at(i))
            continue;
        const QString& names = *verbs.at(i);
        int rank = 7;
        if (EqualFolded(names, request)) {
            rank = names == request ? 1 : 4;
        } else if (oneWord && HasWholeName(names, request, false)) {
            rank = HasWholeName(names, request, true) ? 2 : 5;
        } else if (oneWord && HasWholeName(Unstarred(names), request, false)) {
            rank = HasWholeName(Unstarred(names), request, true) ? 3 : 6;
        }
        // Strict less keeps the earlier verb on a tie. Request "Get" against "get" then "Get": the
        // first ranks 4, the second 1, so 2 is returned.
        if (rank < best) {
            best = rank;
            found = int(i + 1);
        }
    }
    return found;
}

QString ProgramReading(QStringView word)
{
    // A star at index 0 leaves the word alone: "*foo" stays, while "f*oo" becomes "foo".
    return word.indexOf(QLatin1Char('*')) > 0 ? Unstarred(word) : word.toString();
}

QString ProgramWord(QStringView name)
{
    if (!name.startsWith(QLatin1Char('*')))
        return name.toString();
    const QString bare = Unstarred(name);
    return bare.isEmpty() ? name.toString() : bare;
}

bool SameVerb(QStringView a, QStringView b)
{
    const QStringList as = Split(a), bs = Split(b);
    for (const QString& x : as) {
        for (const QString& y : bs) {
            if (EqualFolded(x, y) || EqualFolded(Unstarred(x), y) || EqualFolded(x, Unstarred(y)))
                return true;
        }
    }
    return false;
}

QString CommandWord(QStringView text)
{
    bool plain = !text.isEmpty();
    for (const QChar c : text)
        plain = plain && c != QLatin1Char(' ') && c != QLatin1Char('"') && c != QLatin1Char('\\');
    if (plain)
        return text.toString();
    QString out;
    out.reserve(text.size() + 4);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace VerbNames

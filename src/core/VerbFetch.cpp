#include "VerbFetch.h"

#include "MooValue.h"
#include "SafeForm.h"
#include "VerbNames.h"

#include <algorithm>
#include <limits>

namespace VerbFetch {

QString Command(const QString& obj, const QString& verb, const QString& token)
{
    const QString tok = MooStringLiteral(token);
    const QString start = SafeForm::IsObjectNumber(obj)
        ? obj
        : QStringLiteral("player:my_match_object(") + MooStringLiteral(obj) + QLatin1Char(')');
    // Each object of the chain: its names (verbs(), or verb by verb where the
    // object cannot be read; 0 for a verb that cannot), then the best exact
    // rank m of each verb (VerbNames::ExactFind ranks alike). An object of
    // thousands of verbs takes more ticks than a command gets: the loops
    // suspend for more. Every failure comes back as a value of the same
    // one-line reply.
    return QStringLiteral(";;try o = ") + start + QStringLiteral("; v = ") + MooStringLiteral(verb)
        + QStringLiteral("; if (!valid(o)) return {") + tok
        + QStringLiteral(", E_INVIND}; endif b = !index(v, \" \"); w = \" \" + v + \" \"; s = {}; "
                         "while (valid(o)) l = `verbs(o) ! ANY'; if (typeof(l) != LIST) l = {}; j = 0; "
                         "while (typeof(x = `verb_info(o, j = j + 1) ! ANY') == LIST || x == E_PERM) "
                         "if (ticks_left() < 5000 || seconds_left() < 2) suspend(0); endif "
                         "l = {@l, typeof(x) == LIST ? x[3] | 0}; endwhile endif i = 0; k = 7; "
                         "for j in [1..length(l)] if (ticks_left() < 5000 || seconds_left() < 2) suspend(0); endif "
                         "if (typeof(n = l[j]) == STR) "
                         "m = n == v ? (equal(n, v) ? 1 | 4) | (b && index(t = \" \" + n + \" \", w) ? "
                         "(index(t, w, 1) ? 2 | 5) | (b && index(t = \" \" + strsub(n, \"*\", \"\") + \" \", w) ? "
                         "(index(t, w, 1) ? 3 | 6) | 7)); if (m < k) i = j; k = m; endif endif endfor "
                         "if (i) return {")
        + tok
        + QStringLiteral(", o, i, `verb_info(o, i) ! ANY', `verb_code(o, i) ! ANY', l}; endif "
                         "s = {@s, {o, l}}; o = parent(o); endwhile "
                         "for p in (s) if ((x = `verb_info(p[1], v) ! ANY') != E_VERBNF) return {")
        + tok
        + QStringLiteral(", p[1], typeof(x) == LIST ? (x[3] in p[2]) | 0, x, `verb_code(p[1], v) ! ANY', p[2]}; "
                         "endif endfor return {")
        + tok + QStringLiteral(", E_VERBNF}; except e (ANY) return {") + tok + QStringLiteral(", e[1]}; endtry");
}

QString TokenOf(QStringView line, QStringView tokenPrefix)
{
    static const QLatin1StringView head("=> {\"");
    if (!line.startsWith(head) || !line.mid(head.size()).startsWith(tokenPrefix))
        return {};
    const qsizetype from = head.size();
    const qsizetype quote = line.indexOf(QLatin1Char('"'), from);
    return quote < 0 ? QString() : line.mid(from, quote - from).toString();
}

namespace {

QString ErrorText(const MooValue& e)
{
    const QString& name = e.AsErr();
    if (name == QLatin1String("E_PERM"))
        return QStringLiteral("Permission denied");
    return name;
}

FetchReply Refused(const QString& why)
{
    FetchReply r;
    r.kind = FetchReply::Kind::Refused;
    r.refusal = why;
    return r;
}

// The name the tab's header gives the verb at `place`: the first of its names
// that both the fetch and "@program" find it by. When "@program" reaches
// another verb by each of them, the header names the verb by its place too.
void ChooseHeader(FetchReply& r)
{
    const QStringList names = VerbNames::Split(r.names);
    r.verb = names.value(0);
    if (r.index < 1 || r.verbs.isEmpty())
        return;
    QString found;
    for (const QString& n : names) {
        if (VerbNames::ExactFind(r.verbs, n) != r.index)
            continue;
        if (found.isEmpty())
            found = n;
        const QString reading = VerbNames::ProgramReading(VerbNames::ProgramWord(n));
        if (VerbNames::FirstMatch(r.verbs, reading) == r.index) {
            r.verb = n;
            return;
        }
    }
    if (!found.isEmpty())
        r.verb = found;
    r.number = r.index;
}

} // namespace

FetchReply Read(const MooValue& reply, const QString& obj)
{
    const MooValue::Items& items = reply.AsList();
    if (items.size() == 2 && items[1].IsErr()) {
        const QString& err = items[1].AsErr();
        if (err == QLatin1String("E_VERBNF")) {
            FetchReply r;
            r.kind = FetchReply::Kind::NotDefined;
            return r;
        }
        if (err == QLatin1String("E_INVIND")) {
            return Refused(SafeForm::IsObjectNumber(obj) ? obj + QStringLiteral(" does not exist.")
                                                         : QStringLiteral("I see no \"") + obj + QStringLiteral("\" here."));
        }
        return Refused(ErrorText(items[1]));
    }
    // {token, definer, place, info, code, names of its verbs}; an answer of the
    // fetch's older form {token, definer, info, code} leaves the place unknown.
    const bool placed = items.size() == 6;
    if ((!placed && items.size() != 4) || !items[1].IsObj() || (placed && (!items[2].IsInt() || !items[5].IsList())))
        return Refused(QStringLiteral("The server's answer could not be read."));
    const MooValue& infoValue = items[placed ? 3 : 2];
    const MooValue& codeValue = items[placed ? 4 : 3];
    if (infoValue.IsErr())
        return Refused(ErrorText(infoValue));
    if (codeValue.IsErr())
        return Refused(ErrorText(codeValue));
    const MooValue::Items& info = infoValue.AsList();
    if (info.size() < 3 || !info[2].IsStr() || !codeValue.IsList())
        return Refused(QStringLiteral("The server's answer could not be read."));

    FetchReply r;
    r.kind = FetchReply::Kind::Verb;
    r.object = QLatin1Char('#') + QString::number(items[1].AsObj());
    r.names = info[2].AsStr();
    if (placed) {
        r.index = int(std::clamp<qint64>(items[2].AsInt(), 0, std::numeric_limits<int>::max()));
        for (const MooValue& names : items[5].AsList())
            r.verbs << (names.IsStr() ? std::optional<QString>(names.AsStr()) : std::nullopt);
    }
    ChooseHeader(r);
    const MooValue::Items& code = codeValue.AsList();
    r.lines.reserve(qsizetype(code.size()) + 2);
    r.lines << r.Header();
    for (const MooValue& line : code)
        r.lines << line.AsStr();
    r.lines << QStringLiteral(".");
    return r;
}

} // namespace VerbFetch

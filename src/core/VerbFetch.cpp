#include "VerbFetch.h"

#include "MooValue.h"
#include "SafeForm.h"
#include "krylib.h"

namespace VerbFetch {

QString Command(const QString& obj, const QString& verb, const QString& token)
{
    const QString tok = MooStringLiteral(token);
    const QString start = SafeForm::IsObjectNumber(obj)
        ? obj
        : QStringLiteral("player:my_match_object(") + MooStringLiteral(obj) + QLatin1Char(')');
    // The definer is found as "@list" finds it: the object, then its ancestors.
    // Every failure comes back as a value of the same one-line reply.
    return QStringLiteral(";;try o = ") + start + QStringLiteral("; v = ") + MooStringLiteral(verb)
        + QStringLiteral("; if (!valid(o)) return {") + tok
        + QStringLiteral(", E_INVIND}; endif while (valid(o)) i = `verb_info(o, v) ! ANY'; if (i != E_VERBNF) return {")
        + tok + QStringLiteral(", o, i, `verb_code(o, v) ! ANY'}; endif o = parent(o); endwhile return {") + tok
        + QStringLiteral(", E_VERBNF}; except e (ANY) return {") + tok + QStringLiteral(", e[1]}; endtry");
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
    if (items.size() != 4 || !items[1].IsObj())
        return Refused(QStringLiteral("The server's answer could not be read."));
    if (items[2].IsErr())
        return Refused(ErrorText(items[2]));
    if (items[3].IsErr())
        return Refused(ErrorText(items[3]));
    const MooValue::Items& info = items[2].AsList();
    if (info.size() < 3 || !info[2].IsStr() || !items[3].IsList())
        return Refused(QStringLiteral("The server's answer could not be read."));

    FetchReply r;
    r.kind = FetchReply::Kind::Verb;
    r.object = QLatin1Char('#') + QString::number(items[1].AsObj());
    // The verb's first name, cut before "*": the name "@program" finds it by.
    const QString firstName = krylib::GetSepField(info[2].AsStr(), 1, QStringLiteral(" "));
    r.verb = krylib::GetSepField(firstName, 1, QStringLiteral("*"));
    const MooValue::Items& code = items[3].AsList();
    r.lines.reserve(qsizetype(code.size()) + 2);
    r.lines << QStringLiteral("@program ") + r.object + QLatin1Char(':') + r.verb;
    for (const MooValue& line : code)
        r.lines << line.AsStr();
    r.lines << QStringLiteral(".");
    return r;
}

} // namespace VerbFetch

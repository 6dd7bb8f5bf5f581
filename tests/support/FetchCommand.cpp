/*
 * Reads the program's verb fetch and name query lines as a test peer receives them, and builds the
 * server-form replies. ParseFetch walks the fetch line with one cursor, checking each fixed piece
 * of text and reading each quoted string with ReadMooValue. Every answer is a MooValue list turned
 * into a literal and framed as "=> ...\r\n".
 */
#include "FetchCommand.h"

#include <QRegularExpression>

#include "MooValue.h"

std::optional<FetchRequest> ParseFetch(const QString& l)
{
    static const QLatin1StringView head(";;try o = "), match("player:my_match_object("), verbAt("; v = "),
        tokenAt("; if (!valid(o)) return {");
    if (!l.startsWith(head))
        return std::nullopt;
    qsizetype at = head.size();
    // Reads a MOO string literal starting at `from` and, only on success, moves `at` past it; a
    // non-string value fails the whole parse.
    auto literalAt = [&](qsizetype from) -> std::optional<QString> {
        qsizetype end = 0;
        const std::optional<MooValue> v = ReadMooValue(QStringView(l).mid(from), &end);
        if (!v || !v->IsStr())
            return std::nullopt;
        at = from + end;
        return v->AsStr();
    };
    FetchRequest r;
    if (QStringView(l).mid(at).startsWith(match)) {
        const std::optional<QString> text = literalAt(at + match.size());
        if (!text)
            return std::nullopt;
        r.obj = *text;
        // `at` is left on the closing ")", so skipping one character puts it at "; v = ", as in
        // player:my_match_object("box"); v = ...
        ++at; // ")"
    } else {
        // Without the match call the object is the raw text up to the next ';', such as "#97".
        const qsizetype semi = l.indexOf(QLatin1Char(';'), at);
        if (semi < 0)
            return std::nullopt;
        r.obj = l.mid(at, semi - at);
        at = semi;
    }
    if (!QStringView(l).mid(at).startsWith(verbAt))
        return std::nullopt;
    const std::optional<QString> verb = literalAt(at + verbAt.size());
    // `at` now sits just past the verb literal, so the token part must begin exactly there.
    if (!verb || !QStringView(l).mid(at).startsWith(tokenAt))
        return std::nullopt;
    const std::optional<QString> token = literalAt(at + tokenAt.size());
    if (!token)
        return std::nullopt;
    r.verb = *verb;
    r.token = *token;
    return r;
}

bool IsFetchOf(const QByteArray& line, const QString& obj, const QString& verb)
{
    const std::optional<FetchRequest> r = ParseFetch(QString::fromLatin1(line));
    return r && r->obj == obj && r->verb == verb;
}

QByteArray FetchAnswer(const QString& token, int definer, int place, const QString& names, const QStringList& code,
                       const QStringList& listing)
{
    MooValue::Items lines, verbs;
    for (const QString& c : code)
        lines.push_back(MooValue::Str(c));
    for (const QString& n : listing)
        verbs.push_back(n.isNull() ? MooValue::Int(0) : MooValue::Str(n));
    const MooValue reply = MooValue::List(
        {MooValue::Str(token), MooValue::Obj(definer), MooValue::Int(place),
         MooValue::List({MooValue::Obj(2), MooValue::Str(QStringLiteral("rxd")), MooValue::Str(names)}),
         MooValue::List(std::move(lines)), MooValue::List(std::move(verbs))});
    return (QStringLiteral("=> ") + ToMooLiteral(reply)).toLatin1() + "\r\n";
}

QByteArray FetchAnswer(const QString& token, int definer, const QString& names, const QStringList& code)
{
    // Place 1 and a listing holding only `names`.
    return FetchAnswer(token, definer, 1, names, code, QStringList{names});
}

QByteArray FetchError(const QString& token, const QString& error)
{
    const MooValue reply = MooValue::List({MooValue::Str(token), MooValue::Err(error)});
    return (QStringLiteral("=> ") + ToMooLiteral(reply)).toLatin1() + "\r\n";
}

std::optional<NameRequest> ParseNameQuery(const QString& l)
{
    // The token must begin with "tw-" and hold no quote or backslash; the object number may be
    // negative.
    static const QRegularExpression query(QStringLiteral(R"re(^;\{("tw-[^"\\]*"), `(#-?\d+)\.name ! ANY'\}$)re"));
    const QRegularExpressionMatch m = query.match(l);
    if (!m.hasMatch())
        return std::nullopt;
    // The regex only admits a plain quoted string, so reading capture 1 yields a string.
    return NameRequest{m.captured(2), ReadMooValue(m.captured(1))->AsStr()};
}

QByteArray NameAnswer(const QString& token, const QString& name)
{
    const MooValue reply = MooValue::List({MooValue::Str(token), MooValue::Str(name)});
    return (QStringLiteral("=> ") + ToMooLiteral(reply)).toLatin1() + "\r\n";
}

QByteArray NameError(const QString& token, const QString& error)
{
    return FetchError(token, error);
}

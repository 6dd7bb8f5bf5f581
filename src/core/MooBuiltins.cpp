/*
 * Turns descriptions of built-in functions into lookup tables. Rows compiled into the program and
 * the list a server's function_info() returns both become a list of MooBuiltin for one
 * constructor, which indexes it by lower-cased name. Find reads that index, folding only ASCII
 * capitals. Signature renders one entry for display, naming each argument's declared type through
 * MooTypeName.
 */
#include "MooBuiltins.h"

#include "MooBuiltinTables.h"
#include "MooValue.h"

QString MooTypeName(int code)
{
    switch (code) {
    case MooType::Numeric:
        return QStringLiteral("NUM|FLOAT");
    case MooType::Any:
        return QStringLiteral("any");
    case MooType::Int:
        return QStringLiteral("INT");
    case MooType::Obj:
        return QStringLiteral("OBJ");
    case MooType::Str:
        return QStringLiteral("STR");
    case MooType::Err:
        return QStringLiteral("ERR");
    case MooType::List:
        return QStringLiteral("LIST");
    case MooType::Float:
        return QStringLiteral("FLOAT");
    case MooType::Map:
        return QStringLiteral("MAP");
    case MooType::Anon:
        return QStringLiteral("ANON");
    case MooType::Waif:
        return QStringLiteral("WAIF");
    case MooType::Bool:
        return QStringLiteral("BOOL");
    // A code outside the enum still gets a label, "type 7" for 7.
    default:
        return QStringLiteral("type %1").arg(code);
    }
}

QString MooBuiltin::Signature() const
{
    QString out = name + u'(';
    // With no upper limit, only the required arguments are written out and "..." follows. Min 2
    // and max 3 give "index(STR, STR [, any])", min 0 and max -1 give "tostr(...)", and min 0 and
    // max 2 give "f([INT, STR])".
    const int shown = maxArgs < 0 ? minArgs : maxArgs;
    for (int i = 0; i < shown; ++i) {
        // The bracket opens before the separator, so an optional argument after others reads " [,
        // any".
        if (i == minArgs)
            out += i == 0 ? QStringLiteral("[") : QStringLiteral(" [");
        if (i > 0)
            out += QStringLiteral(", ");
        out += MooTypeName(TypeOf(i));
    }
    if (maxArgs > minArgs)
        out += u']';
    if (maxArgs < 0)
        out += minArgs == 0 ? QStringLiteral("...") : QStringLiteral(", ...");
    return out + u')';
}

MooBuiltins::MooBuiltins(QList<MooBuiltin> list) : functions(std::move(list))
{
    // The index holds positions in functions, and Find turns them into pointers into that list.
    byName.reserve(functions.size());
    // Of two names alike the server's search finds the first: inserted last, it stays.
    for (qsizetype i = functions.size() - 1; i >= 0; --i)
        byName.insert(functions.at(i).name.toLower(), int(i));
}

namespace {

MooBuiltins fromRows(const MooBuiltinRow* rows, std::size_t count)
{
    QList<MooBuiltin> list;
    list.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        MooBuiltin f;
        f.name = QString::fromLatin1(rows[i].name);
        f.minArgs = rows[i].minArgs;
        f.maxArgs = rows[i].maxArgs;
        // Only the first typeCount entries of the fixed types array are read.
        for (int t = 0; t < rows[i].typeCount; ++t)
            f.argTypes << rows[i].types[t];
        list << f;
    }
    return MooBuiltins(std::move(list));
}

} // namespace

const MooBuiltins& MooBuiltins::Default(MooDialect dialect)
{
    // Both tables are built on the first call, whatever the dialect, and the returned references
    // stay valid from then on.
    static const MooBuiltins lambda = fromRows(kLambdaMooBuiltins, kLambdaMooBuiltinCount);
    static const MooBuiltins toast = fromRows(kToastStuntBuiltins, kToastStuntBuiltinCount);
    // Every dialect other than LambdaMoo, Unknown included, gets the ToastStunt table.
    return dialect == MooDialect::LambdaMoo ? lambda : toast;
}

std::optional<MooBuiltins> MooBuiltins::FromFunctionInfo(const MooValue& value, QString* error)
{
    // Each failure writes *error only when the caller gave one, and it drops every entry parsed so
    // far.
    const auto fail = [&](const QString& why) -> std::optional<MooBuiltins> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!value.IsList())
        return fail(QStringLiteral("function_info() gives a list"));
    QList<MooBuiltin> list;
    list.reserve(qsizetype(value.AsList().size()));
    for (const MooValue& entry : value.AsList()) {
        const int n = int(list.size()) + 1;
        if (!entry.IsList() || entry.AsList().size() != 4)
            return fail(QStringLiteral("entry %1 is not {name, min, max, types}").arg(n));
        const MooValue::Items& e = entry.AsList();
        if (!e.at(0).IsStr() || !e.at(1).IsInt() || !e.at(2).IsInt() || !e.at(3).IsList())
            return fail(QStringLiteral("entry %1 is not {name, min, max, types}").arg(n));
        MooBuiltin f;
        f.name = e.at(0).AsStr();
        f.minArgs = int(e.at(1).AsInt());
        f.maxArgs = int(e.at(2).AsInt());
        for (const MooValue& t : e.at(3).AsList()) {
            if (!t.IsInt())
                return fail(QStringLiteral("entry %1 (%2) has a type that is no integer").arg(n).arg(f.name));
            f.argTypes << int(t.AsInt());
        }
        // This keeps maxArgs at -1 or at least minArgs, so {"f", 2, 1, {}} is rejected and
        // TakesCount and Signature always see a real range.
        if (f.name.isEmpty() || f.minArgs < 0 || f.maxArgs < -1 || (f.maxArgs >= 0 && f.maxArgs < f.minArgs))
            return fail(QStringLiteral("entry %1 (%2) has no name or impossible counts").arg(n).arg(f.name));
        list << f;
    }
    return MooBuiltins(std::move(list));
}

const MooBuiltin* MooBuiltins::Find(const QString& name) const
{
    // Names are ASCII: lower-cased by hand, and only when they need it.
    for (const QChar c : name) {
        // A capital anywhere sends the lookup through the view overload, which builds a folded
        // copy. An all-lower name is looked up as it is, without copying.
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            return Find(QStringView(name));
    }
    const auto it = byName.constFind(name);
    return it == byName.cend() ? nullptr : &functions.at(*it);
}

const MooBuiltin* MooBuiltins::Find(QStringView name) const
{
    QString key;
    key.resize(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // Adding 32 maps 'A'..'Z' onto 'a'..'z', and every other character is kept unchanged.
        key[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    const auto it = byName.constFind(key);
    return it == byName.cend() ? nullptr : &functions.at(*it);
}

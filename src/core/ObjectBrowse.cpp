/*
 * Builds the MOO evaluations the object browser sends and reads their replies into plain structs.
 * It also checks whether a value can travel on one command line and converts values to and from
 * preview and editor text. The describe and children commands, and the set-property command when
 * given a token, wrap their work in try/except and return a list headed by the token. The readers
 * therefore first tell the error shapes {token, E_INVIND, o} and {token, E_...} apart from the
 * full reply by size and type. Text that is not an object number goes into a command only inside a
 * string literal.
 */
#include "ObjectBrowse.h"

#include "SafeForm.h"

#include <QList>

#include <algorithm>

namespace ObjectBrowse {

namespace {

// An object number as it is; anything else only as a string the server matches.
QString ObjectStart(const QString& obj)
{
    // For example, "#5" goes in unchanged, while "me" becomes player:my_match_object("me"), so any
    // other text appears only quoted.
    return SafeForm::IsObjectNumber(obj)
        ? obj
        : QStringLiteral("player:my_match_object(") + MooStringLiteral(obj) + QLatin1Char(')');
}

// For example, 42 gives "#42", and -3 gives "#-3".
QString ObjectNumber(qint64 n) { return QLatin1Char('#') + QString::number(n); }

// A task that runs out of ticks or seconds dies with nothing said: a big
// object is described over several time slices instead.
const QLatin1StringView kPause("if (ticks_left() < 5000 || seconds_left() < 2) suspend(0); endif ");

// The message used whenever a reply lacks the shape the readers expect.
const QLatin1StringView kUnreadable("The server's answer could not be read.");

// Maps four error names to readable text; any other name, such as E_RANGE, is returned unchanged.
QString ErrorText(const MooValue& e)
{
    const QString& name = e.AsErr();
    if (name == QLatin1String("E_PERM"))
        return QStringLiteral("Permission denied");
    if (name == QLatin1String("E_PROPNF"))
        return QStringLiteral("Property not found");
    if (name == QLatin1String("E_INVIND"))
        return QStringLiteral("Invalid indirection");
    if (name == QLatin1String("E_TYPE"))
        return QStringLiteral("Type mismatch");
    return name;
}

// The name slot may hold an error, because the commands read names with `x.name ! ANY'.
bool IsRef(const MooValue& v)
{
    const MooValue::Items& pair = v.AsList();
    return pair.size() == 2 && pair[0].IsObj() && (pair[1].IsStr() || pair[1].IsErr());
}

ObjectRef RefOf(const MooValue& v)
{
    const MooValue::Items& pair = v.AsList();
    return ObjectRef{pair[0].AsObj(), pair[1].AsStr()};
}

// Stops at the first item that is not a reference, leaving the refs read so far in out; both
// callers then discard the result.
bool ReadRefs(const MooValue& list, std::vector<ObjectRef>& out)
{
    if (!list.IsList())
        return false;
    out.reserve(list.AsList().size());
    for (const MooValue& v : list.AsList()) {
        if (!IsRef(v))
            return false;
        out.push_back(RefOf(v));
    }
    return true;
}

// {owner, perms} or an error.
bool ReadInfo(const MooValue& info, qint64& owner, QString& perms, QString& error)
{
    // An error in place of {owner, perms} still counts as a readable row: the error is recorded,
    // and owner and perms keep their defaults.
    if (info.IsErr()) {
        error = info.AsErr();
        return true;
    }
    const MooValue::Items& i = info.AsList();
    // Only the first two items are checked, and any further items are ignored.
    if (i.size() < 2 || !i[0].IsObj() || !i[1].IsStr())
        return false;
    owner = i[0].AsObj();
    perms = i[1].AsStr();
    return true;
}

// {{#a, rows or error}, ...}: calls row(a, index, row) for each row.
template <typename RowFn>
bool ReadGroups(const MooValue& groups, std::vector<Unlisted>& unlisted, RowFn row)
{
    // A group whose rows are an error goes to unlisted without failing the reply. Any other
    // malformed group, or any row the callback rejects, fails the whole read.
    if (!groups.IsList())
        return false;
    for (const MooValue& g : groups.AsList()) {
        const MooValue::Items& pair = g.AsList();
        if (pair.size() != 2 || !pair[0].IsObj())
            return false;
        const qint64 definer = pair[0].AsObj();
        if (pair[1].IsErr()) {
            unlisted.push_back(Unlisted{definer, pair[1].AsErr()});
            continue;
        }
        if (!pair[1].IsList())
            return false;
        // Rows are counted from 1 within each group, matching the i that verb_info(a, i) and
        // verb_args(a, i) use in the command.
        int index = 0;
        for (const MooValue& r : pair[1].AsList())
            if (!row(definer, ++index, r.AsList()))
                return false;
    }
    return true;
}

// Only error is set, so ok() is false and every other field stays at its default.
ObjectDescription Failed(QString why)
{
    ObjectDescription d;
    d.error = std::move(why);
    return d;
}

} // namespace

// Walks parent() from o up to the root and takes at most kMaxChildren children. For o and each
// ancestor it then lists properties, with info and value read on o itself, and verbs, with info
// and args read on the ancestor. Each item is read through `expr ! ANY', so a single failure
// becomes an error value, and the outer try turns anything else into {token, error}. kPause sits
// inside every loop that can grow with the object.
QString DescribeCommand(const QString& obj, const QString& token)
{
    const QString tok = MooStringLiteral(token);
    // The object first, then its ancestors up to the root; every failure is
    // a value of the same one-line reply.
    return QStringLiteral(";;try o = ") + ObjectStart(obj) + QStringLiteral("; if (!valid(o)) return {") + tok
        + QStringLiteral(", E_INVIND, o}; endif an = {o}; up = {}; p = parent(o); while (valid(p)) an = {@an, p}; "
                         "up = {@up, {p, `p.name ! ANY'}}; p = parent(p); endwhile k = children(o); ch = {}; "
                         "for c in (k[1..min(length(k), ")
        + QString::number(kMaxChildren) + QStringLiteral(")]) ") + kPause
        + QStringLiteral("ch = {@ch, {c, `c.name ! ANY'}}; endfor ps = {}; vs = {}; for a in (an) "
                         "r = `properties(a) ! ANY'; if (typeof(r) == LIST) q = {}; for n in (r) ")
        + kPause
        + QStringLiteral("q = {@q, {n, `property_info(o, n) ! ANY', `{o.(n)} ! ANY'}}; endfor r = q; endif "
                         "ps = {@ps, {a, r}}; r = `verbs(a) ! ANY'; if (typeof(r) == LIST) q = {}; "
                         "for i in [1..length(r)] ")
        + kPause
        + QStringLiteral("q = {@q, {r[i], `verb_info(a, i)[1..2] ! ANY', `verb_args(a, i) ! ANY'}}; endfor r = q; endif "
                         "vs = {@vs, {a, r}}; endfor return {")
        + tok
        + QStringLiteral(", o, o.name, o.owner, o.location, {is_player(o), o.programmer, o.wizard, o.r, o.w, o.f}, "
                         "up, length(k), ch, ps, vs}; except e (ANY) return {")
        + tok + QStringLiteral(", e[1]}; endtry");
}

ObjectDescription Read(const MooValue& reply, const QString& asked)
{
    const MooValue::Items& items = reply.AsList();
    // In the invalid-object shape, o tells why matching failed. For example, asking "#999" gives
    // "#999 is not a valid object."; asking "lamp" with o equal to #-2 gives the ambiguous
    // message; any other o gives the no-match message.
    if (items.size() == 3 && items[1].IsErr() && items[1].AsErr() == QLatin1String("E_INVIND")) {
        if (SafeForm::IsObjectNumber(asked))
            return Failed(asked + QStringLiteral(" is not a valid object."));
        // LambdaCore's $ambiguous_match.
        if (items[2] == MooValue::Obj(-2))
            return Failed(QLatin1Char('"') + asked + QStringLiteral("\" matches more than one object."));
        return Failed(QStringLiteral("No object matched \"") + asked + QStringLiteral("\"."));
    }
    // This is the shape produced by the command's outer except.
    if (items.size() == 2 && items[1].IsErr())
        return Failed(ErrorText(items[1]));
    // Indexes 1 to 10 follow the order of the command's final return list; the token at index 0 is
    // not examined here.
    if (items.size() != 11 || !items[1].IsObj() || !items[2].IsStr() || !items[3].IsObj() || !items[4].IsObj()
        || items[5].AsList().size() != 6 || !items[7].IsInt())
        return Failed(kUnreadable);

    ObjectDescription d;
    d.number = items[1].AsObj();
    d.name = items[2].AsStr();
    d.owner = items[3].AsObj();
    d.location = items[4].AsObj();
    const MooValue::Items& flags = items[5].AsList();
    // The flag order matches {is_player(o), o.programmer, o.wizard, o.r, o.w, o.f} in the command,
    // and the size check above guarantees six entries.
    bool* const flagFields[] = {&d.player, &d.programmer, &d.wizard, &d.readable, &d.writable, &d.fertile};
    for (size_t i = 0; i < flags.size(); ++i)
        *flagFields[i] = flags[i].AsInt() != 0;
    d.childCount = items[7].AsInt();
    // ancestry comes from up (parent first) and children from ch.
    if (!ReadRefs(items[6], d.ancestry) || !ReadRefs(items[8], d.children))
        return Failed(kUnreadable);

    // A value arrives wrapped as {value}. So r[2] being an error means the read failed, while a
    // one-element list holds the value even when that value is itself an error.
    const bool propsOk = ReadGroups(items[9], d.unlistedProperties,
                                    [&](qint64 definer, int, const MooValue::Items& r) {
        if (r.size() != 3 || !r[0].IsStr())
            return false;
        PropertyRow p;
        p.name = r[0].AsStr();
        p.definedOn = definer;
        if (!ReadInfo(r[1], p.owner, p.perms, p.infoError))
            return false;
        if (r[2].IsErr())
            p.valueError = r[2].AsErr();
        else if (r[2].AsList().size() == 1)
            p.value = r[2].AsList().front();
        else
            return false;
        d.properties.push_back(std::move(p));
        return true;
    });
    // Verbs are read only when the properties were read, and a bad row in either discards the
    // whole description.
    const bool verbsOk = propsOk && ReadGroups(items[10], d.unlistedVerbs,
                                               [&](qint64 definer, int index, const MooValue::Items& r) {
        if (r.size() != 3 || !r[0].IsStr())
            return false;
        VerbRow v;
        v.names = r[0].AsStr();
        v.definedOn = definer;
        v.index = index;
        if (!ReadInfo(r[1], v.owner, v.perms, v.infoError))
            return false;
        if (r[2].IsErr()) {
            v.argsError = r[2].AsErr();
        } else {
            const MooValue::Items& a = r[2].AsList();
            if (a.size() != 3 || !a[0].IsStr() || !a[1].IsStr() || !a[2].IsStr())
                return false;
            // For example, {"this", "none", "this"} becomes "this none this".
            v.args = a[0].AsStr() + QLatin1Char(' ') + a[1].AsStr() + QLatin1Char(' ') + a[2].AsStr();
        }
        d.verbs.push_back(std::move(v));
        return true;
    });
    if (!verbsOk)
        return Failed(kUnreadable);
    return d;
}

// Uses the same children step as DescribeCommand, but only for an object number. It replies
// {token, o, length(k), ch}, or one of the two error shapes.
QString ChildrenCommand(qint64 obj, const QString& token)
{
    const QString tok = MooStringLiteral(token);
    return QStringLiteral(";;try o = ") + ObjectNumber(obj) + QStringLiteral("; if (!valid(o)) return {") + tok
        + QStringLiteral(", E_INVIND, o}; endif k = children(o); ch = {}; for c in (k[1..min(length(k), ")
        + QString::number(kMaxChildren) + QStringLiteral(")]) ") + kPause
        + QStringLiteral("ch = {@ch, {c, `c.name ! ANY'}}; endfor return {") + tok
        + QStringLiteral(", o, length(k), ch}; except e (ANY) return {") + tok + QStringLiteral(", e[1]}; endtry");
}

ChildList ReadChildren(const MooValue& reply)
{
    ChildList c;
    const MooValue::Items& items = reply.AsList();
    // An error followed by an object is taken as the invalid-object reply, so parent is set even
    // here; for example, #12 gives "#12 is not a valid object.".
    if (items.size() == 3 && items[1].IsErr() && items[2].IsObj()) {
        c.parent = items[2].AsObj();
        c.error = ObjectNumber(c.parent) + QStringLiteral(" is not a valid object.");
        return c;
    }
    if (items.size() == 2 && items[1].IsErr()) {
        c.error = ErrorText(items[1]);
        return c;
    }
    // children is cleared because ReadRefs may have appended entries before it failed.
    if (items.size() != 4 || !items[1].IsObj() || !items[2].IsInt() || !ReadRefs(items[3], c.children)) {
        c.children.clear();
        c.error = kUnreadable;
        return c;
    }
    c.parent = items[1].AsObj();
    c.count = items[2].AsInt();
    return c;
}

// Searches recursively and returns the first reason found, checking map keys before their values.
// Any other kind, such as an integer, object or error, passes.
QString Unsendable(const MooValue& value)
{
    switch (value.kind()) {
    case MooValue::Kind::Str:
        for (const QChar ch : value.AsStr()) {
            const char16_t c = ch.unicode();
            if (c == u'\n' || c == u'\r')
                return QStringLiteral("A string holds a line break, which would end the command.");
            // Tab is the only control character allowed; for example, U+0007 gives "control
            // character 7".
            if ((c < 32 && c != u'\t') || c == 127)
                return QStringLiteral("A string holds control character %1, which a command line cannot carry.")
                    .arg(int(c));
            // Everything above 126 is rejected, so even é (233) makes the value unsendable.
            if (c > 126)
                return QStringLiteral("A string holds \"%1\": the server drops every character outside printable ASCII "
                                      "from what it reads.")
                    .arg(ch);
        }
        return {};
    case MooValue::Kind::Float:
        if (!qIsFinite(value.AsFloat()))
            return QStringLiteral("An infinite or NaN float has no literal the server reads.");
        return {};
    case MooValue::Kind::List:
        for (const MooValue& item : value.AsList())
            if (QString why = Unsendable(item); !why.isEmpty())
                return why;
        return {};
    case MooValue::Kind::Map:
        for (const auto& [key, item] : value.AsMap()) {
            if (QString why = Unsendable(key); !why.isEmpty())
                return why;
            if (QString why = Unsendable(item); !why.isEmpty())
                return why;
        }
        return {};
    default:
        return {};
    }
}

// For example, obj 5, name "color" and value "blue" with no token give ;#5.("color") = "blue",
// whose reply is whatever the server prints for an evaluation.
QString SetPropertyCommand(qint64 obj, const QString& name, const MooValue& value, const QString& token)
{
    if (!Unsendable(MooValue::Str(name)).isEmpty() || !Unsendable(value).isEmpty())
        return {};
    const QString assign = ObjectNumber(obj) + QStringLiteral(".(") + MooStringLiteral(name) + QStringLiteral(") = ")
        + ToMooLiteral(value);
    if (token.isEmpty())
        return QLatin1Char(';') + assign;
    // A token's reply does not echo the value back, and a failure is a value too.
    const QString tok = MooStringLiteral(token);
    return QStringLiteral(";;try ") + assign + QStringLiteral("; return {") + tok
        + QStringLiteral(", 0}; except e (ANY) return {") + tok + QStringLiteral(", e[1]}; endtry");
}

// {token, 0} means the value was stored; {token, E_...} gives the error's readable text; any other
// shape reports kUnreadable.
QString SetPropertyError(const MooValue& reply)
{
    const MooValue::Items& items = reply.AsList();
    if (items.size() == 2 && items[1] == MooValue::Int(0))
        return {};
    if (items.size() == 2 && items[1].IsErr())
        return ErrorText(items[1]);
    return kUnreadable;
}

// ---- preview ------------------------------------------------------------------

namespace {

// Writes a literal until it has more than limit characters, then stops.
class PreviewWriter {
public:
    // Writing stops once out is longer than limit. The extra reserve covers the one-character
    // overrun that marks a cut and a two-character escape.
    explicit PreviewWriter(qsizetype limit) : m_limit(limit) { out.reserve(limit + 8); }

    QString out;

    // Being past the limit by even one character is how Preview learns that the text was cut.
    bool Full() const { return out.size() > m_limit; }

    void Add(QStringView s)
    {
        // Add never writes past limit + 1 characters. For example, with limit 10, an out of 9
        // characters and s "abc", room is 2 and "ab" is appended.
        const qsizetype room = m_limit + 1 - out.size();
        out += room < s.size() ? s.first(std::max<qsizetype>(room, 0)) : s;
    }

    void Value(const MooValue& v)
    {
        if (Full())
            return;
        switch (v.kind()) {
        case MooValue::Kind::Str:
            String(v.AsStr());
            break;
        case MooValue::Kind::List: {
            Add(u"{");
            bool first = true;
            for (const MooValue& item : v.AsList()) {
                if (Full())
                    return;
                if (!first)
                    Add(u", ");
                first = false;
                Value(item);
            }
            Add(u"}");
            break;
        }
        case MooValue::Kind::Map: {
            Add(u"[");
            bool first = true;
            for (const auto& [key, item] : v.AsMap()) {
                if (Full())
                    return;
                if (!first)
                    Add(u", ");
                first = false;
                Value(key);
                Add(u" -> ");
                Value(item);
            }
            Add(u"]");
            break;
        }
        default:
            Add(ToMooLiteral(v)); // short by nature
            break;
        }
    }

private:
    qsizetype m_limit;

    // Quote and backslash are escaped, and DEL shows as U+2421. The Full check runs before each
    // character, so a long string stops early; an escape can still add two characters at once.
    void String(const QString& s)
    {
        Add(u"\"");
        for (const QChar ch : s) {
            if (Full())
                return;
            const char16_t c = ch.unicode();
            if (c == u'"' || c == u'\\') {
                out += u'\\';
                out += ch;
            } else if (c < 32) {
                out += QChar(char16_t(0x2400 + c));
            } else if (c == 127) {
                out += QChar(char16_t(0x2421));
            } else {
                out += ch;
            }
        }
        Add(u"\"");
    }
};

} // namespace

// For example, with maxChars 5 and the value "abcdef", the writer stops at six characters ("abcde
// with its quote), which are cut to four and given an ellipsis: "abc….
QString Preview(const MooValue& v, int maxChars)
{
    if (maxChars <= 0)
        return {};
    PreviewWriter w(maxChars);
    w.Value(v);
    if (w.out.size() > maxChars) {
        w.out.truncate(maxChars - 1);
        w.out += QChar(0x2026);
    }
    return w.out;
}

// ---- editing ------------------------------------------------------------------

EditForm EditFormOf(const MooValue& v)
{
    if (!v.IsList())
        return EditForm::Literal;
    const MooValue::Items& items = v.AsList();
    // An empty text is the empty list, so {""} would not come back.
    if (items.size() == 1 && items[0].IsStr() && items[0].AsStr().isEmpty())
        return EditForm::Literal;
    // A non-string element or an embedded line break would not survive the round trip, so the
    // literal is used. An empty list passes and shows as empty text.
    for (const MooValue& item : items)
        if (!item.IsStr() || item.AsStr().contains(u'\n') || item.AsStr().contains(u'\r'))
            return EditForm::Literal;
    return EditForm::Lines;
}

// For example, {"a", "b"} gives two lines, a and b, while {1, "a"} gives its literal.
QString EditorTextOf(const MooValue& v)
{
    if (EditFormOf(v) == EditForm::Literal)
        return ToMooLiteral(v);
    QString text;
    bool first = true;
    for (const MooValue& item : v.AsList()) {
        if (!first)
            text += u'\n';
        first = false;
        text += item.AsStr();
    }
    return text;
}

namespace {

QString Where(QStringView text, qsizetype pos)
{
    const QStringView before = text.first(std::min(pos, text.size()));
    const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
    return QStringLiteral("line %1, column %2").arg(before.count(u'\n') + 1).arg(pos - lineStart + 1);
}

} // namespace

std::optional<MooValue> ValueFromEditorText(const QString& text, EditForm form, QString* error)
{
    // A trailing \r is dropped from each line, so \r\n line ends read back the same; an empty text
    // gives {} rather than {""}.
    if (form == EditForm::Lines) {
        MooValue::Items items;
        if (!text.isEmpty()) {
            for (QStringView line : QStringView(text).split(u'\n')) {
                if (line.endsWith(u'\r'))
                    line.chop(1);
                items.push_back(MooValue::Str(line.toString()));
            }
        }
        return MooValue::List(std::move(items));
    }
    // Line breaks outside strings are blanks; inside one they stay (and make
    // the value unsendable, which the caller is told by Unsendable).
    QString flat = text;
    // The scan skips the character after a backslash, so an escaped quote does not end the string.
    bool inString = false;
    for (qsizetype i = 0; i < flat.size(); ++i) {
        const QChar c = flat[i];
        if (inString) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
        } else if (c == u'\n' || c == u'\r') {
            // Each break is replaced in place by one blank, so positions in flat match positions
            // in text, and Where can report against the original.
            flat[i] = u' ';
        }
    }
    qsizetype end = 0;
    // end tells where reading stopped; it gives the error position and marks where the
    // trailing-text check starts.
    std::optional<MooValue> v = ReadMooValue(flat, &end);
    if (!v) {
        if (error)
            *error = QStringView(flat).trimmed().isEmpty()
                ? QStringLiteral("Empty: a value is needed (0, \"\", {} ...).")
                : QStringLiteral("Not a MOO value at %1.").arg(Where(text, end));
        return std::nullopt;
    }
    for (qsizetype i = end; i < flat.size(); ++i) {
        if (flat[i] != u' ' && flat[i] != u'\t') {
            if (error)
                *error = QStringLiteral("Text after the value at %1.").arg(Where(text, i));
            return std::nullopt;
        }
    }
    return v;
}

} // namespace ObjectBrowse

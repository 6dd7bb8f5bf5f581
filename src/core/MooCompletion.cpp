/*
 * Offers completions at a caret in MOO code. CompleteMoo finds the word being typed and lexes the
 * whole verb to tell whether the caret sits in a string or comment. It then reads the token before
 * the word to choose a list: an object's verbs after "obj:", its properties after "obj.", the
 * properties and verbs of #0 after a bare "$", and otherwise variables, built-ins, keywords and
 * error names. Object facts come only from the context's MooObjectKnowledge. The candidates that
 * start with the typed prefix are returned, sorted by kind and then by text.
 */
#include "MooCompletion.h"

#include <QSet>

#include <algorithm>
#include <optional>

#include "MooBuiltins.h"
#include "MooObjects.h"

namespace {

using Item = MooCompletionItem;

// Only ASCII letters, digits and underscore count, so the word's start stops at '$', '.', ':', '#'
// and any other character.
bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// The type constants sit among the given variables because they complete the same way.
const char* const kGivenVariables[] = {"player", "this", "caller", "verb", "args", "argstr", "dobj", "dobjstr",
                                       "prepstr", "iobj", "iobjstr", "NUM", "OBJ", "STR", "LIST", "ERR", "INT",
                                       "FLOAT"};
const char* const kToastGivenVariables[] = {"MAP", "ANON", "WAIF", "BOOL", "true", "false"};
const char* const kKeywords[] = {"if", "elseif", "else", "endif", "for", "in", "endfor", "while", "endwhile",
                                 "fork", "endfork", "try", "except", "finally", "endtry", "return", "break",
                                 "continue", "ANY"};
const char* const kErrors[] = {"E_NONE", "E_TYPE", "E_DIV", "E_PERM", "E_PROPNF", "E_VERBNF", "E_VARNF", "E_INVIND",
                               "E_RECMOVE", "E_MAXREC", "E_RANGE", "E_ARGS", "E_NACC", "E_INVARG", "E_QUOTA",
                               "E_FLOAT"};
const char* const kToastErrors[] = {"E_FILE", "E_EXEC", "E_INTRPT"};

bool before(int line, int column, int otherLine, int otherColumn)
{
    return line < otherLine || (line == otherLine && column < otherColumn);
}

// Where a token (comments included) covers the caret so that nothing should be offered.
bool insideText(const MooToken& t, const QStringList& code, int line, int column)
{
    const bool open = t.kind == MooToken::Invalid
        && (code.at(t.line).at(t.start) == u'"' || code.at(t.line).mid(t.start, 2) == QLatin1String("/*"));
    if (t.kind != MooToken::String && t.kind != MooToken::Comment && !open)
        return false;
    // A caret exactly at the token's start is outside, so completion just before a string still
    // works.
    if (!before(t.line, t.start, line, column))
        return false;
    return open ? !before(t.endLine, t.end, line, column) : before(line, column, t.endLine, t.end);
}

QString objectLabel(const MooObjectKnowledge* objects, qint64 number)
{
    const QString n = u'#' + QString::number(number);
    const MooKnownObject* o = objects ? objects->Find(number) : nullptr;
    // Gives "#12 (name)" when the object is known and named, otherwise "#12".
    return o && !o->name.isEmpty() ? QStringLiteral("%1 (%2)").arg(n, o->name) : n;
}

void verbsOf(const MooObjectKnowledge& objects, qint64 obj, QList<Item>& items)
{
    // Aliases are deduplicated without regard to case, and the first one met is kept.
    QSet<QString> seen;
    for (const MooObjectKnowledge::VerbFound& v : objects.VerbsOf(obj)) {
        const QString detail = QStringLiteral("%1: %2").arg(objectLabel(&objects, v.definer), v.verb.args).trimmed();
        for (QString alias : v.verb.names.split(u' ', Qt::SkipEmptyParts)) {
            // The '*' marks where a verb name may be abbreviated, so dropping it offers the whole
            // word: "l*ook" becomes "look".
            alias.remove(u'*');
            if (alias.isEmpty() || seen.contains(alias.toLower()))
                continue;
            seen.insert(alias.toLower());
            items << Item{Item::Kind::Verb, alias, detail};
        }
    }
}

void propertiesOf(const MooObjectKnowledge& objects, qint64 obj, MooDialect dialect, bool builtin, QList<Item>& items)
{
    QSet<QString> seen;
    for (const MooObjectKnowledge::PropertyFound& p : objects.PropertiesOf(obj, dialect)) {
        // A negative definer marks a built-in property, which is skipped when builtin is false.
        if ((p.definer < 0 && !builtin) || seen.contains(p.name.toLower()))
            continue;
        seen.insert(p.name.toLower());
        items << Item{Item::Kind::Property, p.name,
                      p.definer < 0 ? QStringLiteral("built-in property") : objectLabel(&objects, p.definer)};
    }
}

} // namespace

MooCompletions CompleteMoo(const QStringList& code, int line, int column, MooDialect dialect,
                           const MooCheckContext& context)
{
    MooCompletions out;
    out.line = line;
    out.column = column;
    // A line outside the code gives no items, with the caret reported as passed in.
    if (line < 0 || line >= code.size())
        return out;
    const QString& text = code.at(line);
    column = std::clamp(column, 0, int(text.size()));
    int start = column;
    while (start > 0 && isWordChar(text.at(start - 1)))
        --start;
    // The word runs back from the caret, and out.column moves to its start so the caller can
    // replace the whole prefix.
    out.column = start;
    out.prefix = text.mid(start, column - start);
    // A word starting with a digit is a number or the digits of #N, and no name fits there.
    if (!out.prefix.isEmpty() && out.prefix.at(0).isDigit())
        return out; // a number or an object number

    // The whole verb is lexed, not only this line, because strings and comments can span lines.
    const QList<MooToken> tokens = LexMoo(code, dialect);
    int previous = -1; // the last token before the word, comments passed over
    for (int i = 0; i < tokens.size(); ++i) {
        const MooToken& t = tokens.at(i);
        if (insideText(t, code, line, column))
            return out;
        // This keeps the last non-comment token ending at or before the word's start. A non-empty
        // word's own token ends after start, so it is never chosen.
        if (t.kind != MooToken::Comment && !before(line, start, t.endLine, t.end))
            previous = i;
    }
    const auto symbolAt = [&](int i, const char* s) {
        return i >= 0 && tokens.at(i).kind == MooToken::Symbol && tokens.at(i).text == QLatin1String(s);
    };
    // This steps back past comments and gives -1 at the start of the code.
    const auto previousOf = [&](int i) {
        for (--i; i >= 0 && tokens.at(i).kind == MooToken::Comment; --i) {
        }
        return i;
    };

    QList<Item> items;
    const MooObjectKnowledge* objects = context.objects;
    if (symbolAt(previous, ".") || symbolAt(previous, ":")) {
        // The object before the dot or colon: this, #N or $name.
        const int o = previousOf(previous);
        std::optional<qint64> obj;
        if (o >= 0 && tokens.at(o).kind == MooToken::Object)
            obj = tokens.at(o).text.mid(1).toLongLong();
        else if (o >= 0 && tokens.at(o).kind == MooToken::Name) {
            if (symbolAt(previousOf(o), "$")) {
                if (objects)
                    obj = objects->SystemObject(tokens.at(o).text);
            } else if (tokens.at(o).text.compare(QLatin1String("this"), Qt::CaseInsensitive) == 0
                       && context.thisObject >= 0) {
                obj = context.thisObject;
            }
        }
        // Without object knowledge, nothing is listed after a dot or colon.
        if (obj && objects) {
            if (symbolAt(previous, ":"))
                verbsOf(*objects, *obj, items);
            else
                propertiesOf(*objects, *obj, dialect, true, items);
        }
    } else if (symbolAt(previous, "$")) {
        if (objects) {
            // Built-in properties are left out here, unlike after "obj.".
            propertiesOf(*objects, 0, dialect, false, items);
            verbsOf(*objects, 0, items);
        }
    } else {
        // The verb's own variables as first spelt, the given ones, built-ins, keywords.
        QSet<QString> seen;
        const auto variable = [&](const QString& name) {
            // Deduplication ignores case and keeps the first spelling, so a given variable wins
            // over the same name spelt differently in the code.
            if (seen.contains(name.toLower()))
                return;
            seen.insert(name.toLower());
            items << Item{Item::Kind::Variable, name, QString()};
        };
        for (const char* v : kGivenVariables)
            variable(QString::fromLatin1(v));
        if (dialect == MooDialect::ToastStunt)
            for (const char* v : kToastGivenVariables)
                variable(QString::fromLatin1(v));
        const MooSyntax syntax = MooSyntax::Parse(code, dialect, context.builtins);
        for (int n = 0; n < syntax.NodeCount(); ++n) {
            if (syntax.Node(n).kind != MooNodeKind::Variable)
                continue;
            const MooRange r = syntax.RangeOf(n);
            // The variable at the word's start is the partial word itself, so it is skipped.
            if (r.line == line && r.column == start)
                continue; // the word being typed
            variable(syntax.TextOf(n));
        }
        // Without a table from the server, the compiled-in one for the dialect is used.
        const MooBuiltins& builtins = context.builtins ? *context.builtins : MooBuiltins::Default(dialect);
        for (const MooBuiltin& f : builtins.All())
            items << Item{Item::Kind::Builtin, f.name, f.Signature()};
        for (const char* k : kKeywords)
            items << Item{Item::Kind::Keyword, QString::fromLatin1(k), QString()};
        for (const char* e : kErrors)
            items << Item{Item::Kind::Keyword, QString::fromLatin1(e), QStringLiteral("error")};
        if (dialect == MooDialect::ToastStunt)
            for (const char* e : kToastErrors)
                items << Item{Item::Kind::Keyword, QString::fromLatin1(e), QStringLiteral("error")};
    }

    // The prefix match ignores case.
    for (const Item& item : items)
        if (item.text.startsWith(out.prefix, Qt::CaseInsensitive))
            out.items << item;
    // Groups follow the numeric order of Kind. The sort is stable, so texts equal but for case
    // keep the order they were added in within a kind.
    std::stable_sort(out.items.begin(), out.items.end(), [](const Item& a, const Item& b) {
        const int byKind = int(a.kind) - int(b.kind);
        if (byKind != 0)
            return byKind < 0;
        return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
    });
    return out;
}

/*
 * Finds the warnings in a parsed MOO verb by walking its syntax tree once, after the parser's own
 * problems. Run seeds a Flow, a bitset of surely-assigned variables, with the given variables,
 * then statements, statement and expr walk the tree in running order. They copy the Flow where
 * paths split and Meet the copies where the paths rejoin. Reads are checked against the Flow as
 * they happen, assignments are recorded, and built-in calls, verb calls and property references
 * are checked against the context's tables when the walk reaches them. Once the walk ends, Run
 * turns the collected reads and the unread variables into warnings and sorts all warnings by
 * position.
 */
#include "MooDiagnostics.h"

#include <QHash>

#include <algorithm>

#include "MooBuiltins.h"
#include "MooObjects.h"

namespace {

using K = MooNodeKind;

// The variables every verb starts with (sym_table.c).
const char* const kGivenVariables[] = {"num", "obj", "str", "list", "err", "player", "this", "caller", "verb",
                                       "args", "argstr", "dobj", "dobjstr", "prepstr", "iobj", "iobjstr", "int",
                                       "float"};
// Given only under ToastStunt: Run numbers them right after kGivenVariables, so they too fall
// below givenCount.
const char* const kToastGivenVariables[] = {"map", "anon", "waif", "bool", "true", "false"};

// Variables are keyed case-insensitively through this. Only ASCII A–Z triggers a copy, so "Foo"
// and "foo" meet at the key "foo".
QString lowered(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            return name.toLower();
    return name; // shares the text: most names are lower case already
}

// Which variables are surely assigned at a point of the code; "dead" where no
// path reaches it (after "return").
struct Flow {
    // Bit v%64 of word v/64 is set once variable v is surely assigned; variable 70, for example,
    // is bit 6 of word 1.
    std::vector<quint64> bits;
    // While dead, Has answers true for every variable, so reads in code no path reaches are never
    // reported as unassigned.
    bool dead = false;

    bool Has(int v) const { return dead || (bits[std::size_t(v) / 64] >> (v % 64)) & 1; }
    void Set(int v)
    {
        // Set grows the vector on demand: v = 130 needs word 2, so a one-word vector becomes three
        // words, and the new words are zero.
        if (std::size_t(v) / 64 >= bits.size())
            bits.resize(std::size_t(v) / 64 + 1, 0);
        bits[std::size_t(v) / 64] |= quint64(1) << (v % 64);
    }
    // What holds on both paths.
    static Flow Meet(const Flow& a, const Flow& b)
    {
        // A dead path adds nothing where paths rejoin, so the result is the other side unchanged;
        // when both sides are dead the result is dead too.
        if (a.dead)
            return b;
        if (b.dead)
            return a;
        Flow m = a;
        // Words that b lacks count as zero: a variable beyond b's vector was never set on that
        // path.
        for (std::size_t i = 0; i < m.bits.size(); ++i)
            m.bits[i] &= i < b.bits.size() ? b.bits[i] : 0;
        return m;
    }
    // Union, for code where both parts surely ran (a try body and its finally). A dead side makes
    // the result dead.
    void Join(const Flow& other)
    {
        if (other.dead) {
            dead = true;
            return;
        }
        if (bits.size() < other.bits.size())
            bits.resize(other.bits.size(), 0);
        for (std::size_t i = 0; i < other.bits.size(); ++i)
            bits[i] |= other.bits[i];
    }
};

// One Checker per run. reads, firstAssignment, assignedSomewhere and reported are indexed by the
// number that variable() hands out, and they grow together.
class Checker {
public:
    // When the context gives no built-in table, the dialect's default is used.
    Checker(const MooSyntax& s, const MooCheckContext& context)
        : s(s),
          context(context),
          builtins(context.builtins ? *context.builtins : MooBuiltins::Default(s.Dialect()))
    {
    }

    QList<MooProblem> Run()
    {
        Flow start;
        // Given variables take the lowest numbers, start out assigned, and are marked assigned
        // somewhere, so reading them never warns.
        for (const char* v : kGivenVariables)
            start.Set(given(QString::fromLatin1(v)));
        if (s.Dialect() == MooDialect::ToastStunt)
            for (const char* v : kToastGivenVariables)
                start.Set(given(QString::fromLatin1(v)));
        // Numbers from givenCount upward belong to the code's own variables; only these are
        // checked for never being read.
        givenCount = int(names.size());
        statements(MooSyntax::Root, start);

        // Reported once the whole verb is read: whether it is assigned anywhere decides the message.
        for (const int n : unassignedReads) {
            // The message depends on the whole verb. For example, a read of x followed later by "x
            // = 1" gets "may be read before", while an x with no assignment anywhere gets "never
            // assigned".
            const bool somewhere = assignedSomewhere[std::size_t(variableOf(n))];
            warn(MooProblemKind::MaybeUnassigned, s.RangeOf(n),
                 somewhere ? QStringLiteral("'%1' may be read before it is assigned: E_VARNF when it runs").arg(s.TextOf(n))
                           : QStringLiteral("'%1' is never assigned: reading it raises E_VARNF").arg(s.TextOf(n)));
        }
        // Take "x = 5; return;": x has 0 reads and a first counted assignment, so the warning
        // lands on that x. A loop variable is set only uncounted, keeps -1, and is never reported.
        for (int v = givenCount; v < int(names.size()); ++v) {
            if (reads[std::size_t(v)] == 0 && firstAssignment[std::size_t(v)] >= 0)
                warn(MooProblemKind::NeverRead, s.RangeOf(firstAssignment[std::size_t(v)]),
                     QStringLiteral("'%1' is assigned but never read").arg(names.at(v)));
        }
        // Warnings are ordered by start line, then column. stable_sort keeps warnings at one
        // position in the order they were raised.
        std::stable_sort(warnings.begin(), warnings.end(), [](const MooProblem& a, const MooProblem& b) {
            return std::pair(a.range.line, a.range.column) < std::pair(b.range.line, b.range.column);
        });
        return warnings;
    }

private:
    const MooNode& node(int n) const { return s.Node(n); }
    int next(int n) const { return node(n).nextSibling; }
    K kind(int n) const { return node(n).kind; }

    // Every check here raises a warning; the parser's errors carry their own severity.
    void warn(MooProblemKind kind, MooRange where, const QString& message)
    {
        MooProblem p;
        p.severity = MooSeverity::Warning;
        p.kind = kind;
        p.range = where;
        p.message = message;
        warnings << p;
    }

    // ------------------------------------------------ variables

    int given(const QString& lower)
    {
        // The key and the spelling are both the lower-case name.
        const int v = variable(lower, lower);
        assignedSomewhere[std::size_t(v)] = true;
        return v;
    }
    // A name already known returns its number. A new name is appended to names and to all four
    // per-variable vectors, which keeps their lengths equal.
    int variable(const QString& key, const QString& spelt)
    {
        const auto it = index.constFind(key);
        if (it != index.cend())
            return *it;
        const int v = int(names.size());
        index.insert(key, v);
        names << spelt;
        reads.push_back(0);
        firstAssignment.push_back(-1);
        assignedSomewhere.push_back(false);
        reported.push_back(false);
        return v;
    }
    // The key is the lowered text and the spelling is as written, so names keeps whichever
    // spelling was met first.
    int variableOf(int n) { return variable(lowered(s.TextOf(n)), s.TextOf(n)); }

    // Every read is counted. Only the first read that may find no value is queued for each
    // variable, and reported stops later ones.
    void read(int n, const Flow& flow)
    {
        const int v = variableOf(n);
        ++reads[std::size_t(v)];
        if (flow.Has(v) || reported[std::size_t(v)])
            return;
        reported[std::size_t(v)] = true;
        unassignedReads << n;
    }
    // counted: an assignment of the code's own ("x = ...", a scattering target),
    // the kind a value can be left unread after.
    void assign(int n, Flow& flow, bool counted)
    {
        // Uncounted assignments (loop variables, while or fork names, except variables) leave
        // firstAssignment alone, so they never cause a never-read warning.
        const int v = variableOf(n);
        flow.Set(v);
        assignedSomewhere[std::size_t(v)] = true;
        if (counted && firstAssignment[std::size_t(v)] < 0)
            firstAssignment[std::size_t(v)] = n;
    }

    // ------------------------------------------------ expressions

    void kids(int n, Flow& flow)
    {
        // The children run in order and share one Flow, so an assignment in one argument is seen
        // by the arguments after it.
        for (int k = node(n).firstKid; k >= 0; k = next(k))
            expr(k, flow);
    }

    // The walk follows running order so a read sees the assignments made before it: in "(x = 1) +
    // x" the second x counts as assigned.
    void expr(int n, Flow& flow)
    {
        const MooNode& x = node(n);
        switch (x.kind) {
        case K::Variable:
            read(n, flow);
            return;
        case K::Assign: {
            // The value runs before the target is set, so in "x = x + 1" the read of x is checked
            // before x is assigned.
            const int target = x.firstKid;
            const int value = next(target);
            if (kind(target) == K::Variable) {
                expr(value, flow);
                assign(target, flow, true);
            } else if (kind(target) == K::Scatter) {
                expr(value, flow);
                scatter(target, flow);
            } else {
                // "x[i] = v" reads x first, as the compiled code does.
                expr(target, flow);
                expr(value, flow);
            }
            return;
        }
        case K::And:
        case K::Or: {
            // The left side always runs. The right side is walked on a throwaway copy: its reads
            // are checked, but after "a && (x = 1)" x is not surely assigned.
            expr(x.firstKid, flow);
            Flow maybe = flow; // the right side runs only sometimes
            expr(next(x.firstKid), maybe);
            return;
        }
        case K::Conditional: {
            expr(x.firstKid, flow);
            const int then = next(x.firstKid);
            // Both arms start from the state after the condition. Meet keeps a variable only if
            // both arms assign it.
            Flow a = flow, b = flow;
            expr(then, a);
            expr(next(then), b);
            flow = Flow::Meet(a, b);
            return;
        }
        case K::Catch: {
            // The code list is walked first. The fallback then starts from the state before the
            // guarded expression, because that expression may fail at any point. With no fallback,
            // assignments inside the expression do not survive the Meet.
            const int codes = next(x.firstKid);
            kids(codes, flow);
            const Flow before = flow;
            expr(x.firstKid, flow);
            Flow fallback = before;
            if (next(codes) >= 0)
                expr(next(codes), fallback);
            flow = Flow::Meet(flow, fallback);
            return;
        }
        // The arguments are walked before the call is checked for argument count and types.
        case K::BuiltinCall:
            kids(n, flow);
            checkCall(n);
            return;
        case K::VerbCall: {
            // The children are object, name and argument list. A written name is not an
            // expression, but a computed one such as "obj:(v)()" is walked.
            const int name = next(x.firstKid);
            expr(x.firstKid, flow);
            if (kind(name) != K::Name)
                expr(name, flow);
            kids(next(name), flow);
            checkVerb(objectOf(x.firstKid), name);
            return;
        }
        // For "$name(...)" the first child is the name; the object is #0.
        case K::SystemVerbCall:
            kids(next(x.firstKid), flow);
            checkVerb(0, x.firstKid);
            return;
        case K::Property: {
            const int name = next(x.firstKid);
            expr(x.firstKid, flow);
            // A written name, including a WaifName, is not read as a variable.
            if (kind(name) != K::Name && kind(name) != K::WaifName)
                expr(name, flow);
            checkProperty(objectOf(x.firstKid), name);
            return;
        }
        case K::SystemProperty:
            // "$name" is checked as a property of #0.
            checkProperty(0, x.firstKid);
            return;
        case K::Name:
        case K::WaifName:
            return;
        // Every other node walks its children in order.
        default:
            kids(n, flow);
            return;
        }
    }

    // Targets are set left to right. A plain target, a rest target and an optional target all
    // count as the code's own assignments.
    void scatter(int n, Flow& flow)
    {
        for (int k = node(n).firstKid; k >= 0; k = next(k)) {
            switch (kind(k)) {
            case K::Variable:
                assign(k, flow, true);
                break;
            case K::ScatterRest:
                assign(node(k).firstKid, flow, true);
                break;
            case K::ScatterOptional:
                // Without a default the variable keeps what it held when args run short.
                if (node(k).kidCount > 1) {
                    // The default value is walked before its variable is set.
                    expr(next(node(k).firstKid), flow);
                    assign(node(k).firstKid, flow, true);
                } else {
                    // The variable goes on record as assigned somewhere, but only a copy of the
                    // Flow gains it, because when args run short it keeps its old value.
                    Flow unchanged = flow;
                    assign(node(k).firstKid, unchanged, true);
                }
                break;
            default:
                expr(k, flow);
                break;
            }
        }
    }

    // ------------------------------------------------ statements

    void statements(int list, Flow& flow)
    {
        // A block reports at most once: after the warning, leaver is -1 and the flow stays dead. A
        // block that is already dead when entered stays silent, so nested dead code is reported
        // once, by the enclosing block.
        int leaver = -1; // the statement after which nothing in this block runs
        for (int k = node(list).firstKid; k >= 0; k = next(k)) {
            if (flow.dead && leaver >= 0) {
                // The range runs from the first statement that never runs to the block's last
                // statement: "return; a(); b();" gives one warning over a() and b().
                MooRange where = s.RangeOf(k);
                const MooRange last = s.RangeOf(node(list).lastKid);
                where.endLine = last.endLine;
                where.endColumn = last.endColumn;
                warn(MooProblemKind::Unreachable, where, unreachableMessage(leaver));
                leaver = -1;
            }
            const bool wasDead = flow.dead;
            statement(k, flow);
            // Only the statement that turns the flow dead becomes the leaver.
            if (flow.dead && !wasDead)
                leaver = k;
        }
    }

    QString unreachableMessage(int leaver) const
    {
        // The message's line is the range's line plus one.
        const int line = s.RangeOf(leaver).line + 1;
        switch (kind(leaver)) {
        case K::Return:
            return QStringLiteral("Never runs: the 'return' on line %1 leaves before it").arg(line);
        case K::Break:
            return QStringLiteral("Never runs: the 'break' on line %1 leaves the loop before it").arg(line);
        case K::Continue:
            return QStringLiteral("Never runs: the 'continue' on line %1 goes back to the loop's start").arg(line);
        // An expression statement can end a path only as a raise() call, which statement() marks
        // dead.
        case K::ExprStatement:
            return QStringLiteral("Never runs: the raise() on line %1 leaves before it").arg(line);
        // For example, an if or try in which every path ends.
        default:
            return QStringLiteral("Never runs: every way through the statement on line %1 leaves before it").arg(line);
        }
    }

    void statement(int n, Flow& flow)
    {
        const MooNode& x = node(n);
        switch (x.kind) {
        case K::ExprStatement:
            expr(x.firstKid, flow);
            // Only a statement that is itself a raise() call, in any letter case, ends the path; a
            // raise nested deeper in an expression does not.
            if (kind(x.firstKid) == K::BuiltinCall && s.TextOf(x.firstKid).compare(QLatin1String("raise"),
                                                                                    Qt::CaseInsensitive)
                                                          == 0)
                flow.dead = true;
            return;
        case K::Return:
            if (x.firstKid >= 0)
                expr(x.firstKid, flow);
            flow.dead = true;
            return;
        case K::Break:
        case K::Continue:
            flow.dead = true;
            return;
        // result starts dead, so the first Meet yields the first arm's flow. Conditions run on
        // flow itself, one after another. Without an else, the path that skips every arm joins the
        // Meet: "if (c) x = 1; endif" leaves x unassigned afterwards, and adding "else x = 2;"
        // makes it assigned.
        case K::If: {
            Flow result;
            result.dead = true;
            bool otherwise = false;
            for (int k = x.firstKid; k >= 0; k = next(k)) {
                if (kind(k) == K::Arm) {
                    expr(node(k).firstKid, flow);
                    Flow body = flow;
                    statements(next(node(k).firstKid), body);
                    result = Flow::Meet(result, body);
                } else {
                    otherwise = true;
                    Flow body = flow;
                    statements(node(k).firstKid, body);
                    result = Flow::Meet(result, body);
                }
            }
            flow = otherwise ? result : Flow::Meet(result, flow);
            return;
        }
        case K::While: {
            // Three children mean name, condition and body; otherwise condition and body.
            const bool named = x.kidCount == 3;
            const int condition = named ? next(x.firstKid) : x.firstKid;
            expr(condition, flow);
            if (named)
                assign(x.firstKid, flow, false);
            // Assignments in the body never hold after the loop; the condition's assignments and
            // the loop's name do.
            Flow body = flow; // a loop may run no time at all
            statements(next(condition), body);
            return;
        }
        case K::ForList:
        case K::ForRange: {
            // Four children mean value variable, index variable, list and body. The walk skips the
            // variables and the Block, and runs the list or the range bounds.
            const bool indexed = x.kind == K::ForList && x.kidCount == 4;
            int k = next(x.firstKid);
            if (indexed)
                k = next(k);
            for (; k >= 0 && kind(k) != K::Block; k = next(k))
                expr(k, flow);
            // The loop variables hold only inside the body, because the loop may not run.
            Flow body = flow;
            assign(x.firstKid, body, false);
            if (indexed)
                assign(next(x.firstKid), body, false);
            statements(x.lastKid, body);
            return;
        }
        case K::Fork: {
            // The layout matches while: an optional name, then the delay, then the body.
            const bool named = x.kidCount == 3;
            const int delay = named ? next(x.firstKid) : x.firstKid;
            expr(delay, flow);
            if (named)
                assign(x.firstKid, flow, false);
            Flow body = flow; // runs later, on a copy of the variables
            statements(next(delay), body);
            return;
        }
        // Children: the body, then except arms, each holding an optional variable, the codes and a
        // body (lastKid).
        case K::TryExcept: {
            const Flow before = flow;
            for (int k = next(x.firstKid); k >= 0; k = next(k)) {
                const bool named = kind(node(k).firstKid) == K::Variable;
                // The codes are walked on copies of the state before the body: their reads are
                // checked, their assignments dropped.
                Flow codes = before;
                kids(named ? next(node(k).firstKid) : node(k).firstKid, codes);
            }
            statements(x.firstKid, flow);
            Flow result = flow;
            for (int k = next(x.firstKid); k >= 0; k = next(k)) {
                // A handler starts wherever the body failed: from what held before it.
                Flow handler = before;
                const bool named = kind(node(k).firstKid) == K::Variable;
                if (named)
                    assign(node(k).firstKid, handler, false);
                statements(node(k).lastKid, handler);
                result = Flow::Meet(result, handler);
            }
            flow = result;
            return;
        }
        // The cleanup starts from before the body, which may fail anywhere. Afterwards both have
        // run, so Join unions them; if either is dead, the result is dead.
        case K::TryFinally: {
            Flow cleanup = flow;
            statements(x.firstKid, flow);
            statements(x.lastKid, cleanup);
            flow.Join(cleanup);
            return;
        }
        case K::Unreadable:
            // Whatever it names may be assigned there.
            for (int t = x.first; t <= x.last && t < s.Tokens().size(); ++t) {
                const MooToken& token = s.Tokens().at(t);
                if (token.kind != MooToken::Name || IsMooKeyword(token.text, s.Dialect()))
                    continue;
                const int v = variable(lowered(token.text), token.text);
                flow.Set(v);
                assignedSomewhere[std::size_t(v)] = true;
                ++reads[std::size_t(v)];
            }
            return;
        default:
            return;
        }
    }

    // ------------------------------------------------ built-in functions

    static int staticType(const MooSyntax& s, int n)
    {
        // The type is known from a literal alone. Anything else is Any, which fits every
        // parameter; "-3" keeps Int, while "-x" is Any.
        switch (s.Node(n).kind) {
        case K::Integer:
            return MooType::Int;
        case K::Float:
            return MooType::Float;
        case K::String:
            return MooType::Str;
        case K::Object:
            return MooType::Obj;
        case K::ErrorValue:
            return MooType::Err;
        case K::List:
            return MooType::List;
        case K::Map:
            return MooType::Map;
        case K::Negate: {
            const int t = staticType(s, s.Node(n).firstKid);
            return t == MooType::Int || t == MooType::Float ? t : MooType::Any;
        }
        default:
            return MooType::Any;
        }
    }

    // min 1, max 3 gives "1 to 3 arguments"; a negative max gives "at least 1 argument"; min equal
    // to max gives "2 arguments".
    static QString countText(const MooBuiltin& f)
    {
        const auto args = [](int n) {
            return n == 1 ? QStringLiteral("1 argument") : QStringLiteral("%1 arguments").arg(n);
        };
        if (f.maxArgs < 0)
            return QStringLiteral("at least ") + args(f.minArgs);
        if (f.maxArgs == f.minArgs)
            return args(f.minArgs);
        return QStringLiteral("%1 to %2").arg(f.minArgs).arg(args(f.maxArgs));
    }

    // fixed counts the arguments that are not splices. Types are checked only before the first
    // "@", since after it an argument's position is not known.
    void checkCall(int call)
    {
        const MooBuiltin* f = builtins.Find(s.TextOf(call));
        if (!f)
            return; // the parser has refused it already
        const int list = node(call).firstKid;
        int fixed = 0;
        bool spliced = false;
        for (int k = node(list).firstKid; k >= 0; k = next(k)) {
            if (kind(k) == K::Splice) {
                spliced = true;
                continue;
            }
            if (!spliced) {
                const int type = staticType(s, k);
                const int wanted = f->TypeOf(fixed);
                const bool fits = type == MooType::Any || wanted == MooType::Any
                    || (wanted == MooType::Numeric && (type == MooType::Int || type == MooType::Float))
                    || wanted == type;
                // Parameters listed in argTypes are the only ones checked for type.
                if (!fits && fixed < f->argTypes.size())
                    warn(MooProblemKind::ArgumentType, s.RangeOf(k),
                         QStringLiteral("Argument %1 of %2() is %3, not %4: E_TYPE when it runs")
                             .arg(fixed + 1)
                             .arg(f->name, MooTypeName(type), MooTypeName(wanted)));
            }
            ++fixed;
        }
        // A splice can make up for missing arguments but never remove extras. So length(@a, b, c)
        // with max 1 still warns: fixed = 2 > 1.
        const bool tooMany = f->maxArgs >= 0 && fixed > f->maxArgs;
        if ((!spliced && !f->TakesCount(fixed)) || tooMany)
            warn(MooProblemKind::ArgumentCount, s.RangeOf(call),
                 QStringLiteral("%1() takes %2, given %3: E_ARGS when it runs")
                     .arg(f->name, countText(*f))
                     .arg(fixed));
    }

    // ------------------------------------------------ verbs and properties

    std::optional<qint64> objectOf(int n) const
    {
        // Three forms are resolved: "this" when the context knows thisObject, a literal "#N", and
        // "$name" through SystemObject. Anything else gives nullopt, which skips the check.
        switch (kind(n)) {
        case K::Variable:
            if (context.thisObject >= 0 && s.TextOf(n).compare(QLatin1String("this"), Qt::CaseInsensitive) == 0)
                return context.thisObject;
            return std::nullopt;
        case K::Object:
            return s.ObjectNumber(n);
        case K::SystemProperty:
            if (context.objects)
                return context.objects->SystemObject(s.TextOf(node(n).firstKid));
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    // A verb's or property's name when it is written out: a name or a string.
    std::optional<QString> nameOf(int n) const
    {
        // A Name or a String gives its text; a computed name gives nullopt and no check.
        if (kind(n) == K::Name || kind(n) == K::String)
            return s.TextOf(n);
        return std::nullopt;
    }

    // This gives "#6 (generic player)", or just "#6" when the name is unknown or empty. It is
    // called only after context.objects has been found non-null.
    QString objectText(qint64 obj) const
    {
        const MooKnownObject* o = context.objects->Find(obj);
        const QString number = u'#' + QString::number(obj);
        return o && !o->name.isEmpty() ? QStringLiteral("%1 (%2)").arg(number, o->name) : number;
    }

    void checkVerb(std::optional<qint64> obj, int name)
    {
        const std::optional<QString> verb = nameOf(name);
        if (!context.objects || !obj || !verb)
            return;
        // Only the answers No and NotExecutable warn; every other answer stays silent.
        switch (context.objects->CallableVerb(*obj, *verb)) {
        case MooObjectKnowledge::Answer::No:
            warn(MooProblemKind::UnknownVerb, s.RangeOf(name),
                 QStringLiteral("%1 has no verb \"%2\", nor have its ancestors: E_VERBNF when it runs")
                     .arg(objectText(*obj), *verb));
            return;
        case MooObjectKnowledge::Answer::NotExecutable:
            warn(MooProblemKind::UnknownVerb, s.RangeOf(name),
                 QStringLiteral("The verb \"%1\" of %2 is not executable (no \"x\"): E_VERBNF when it runs")
                     .arg(*verb, objectText(*obj)));
            return;
        default:
            return;
        }
    }

    void checkProperty(std::optional<qint64> obj, int name)
    {
        const std::optional<QString> property = nameOf(name);
        if (!context.objects || !obj || !property)
            return;
        // Only a definite No warns.
        if (context.objects->HasProperty(*obj, *property, s.Dialect()) == MooObjectKnowledge::Answer::No)
            warn(MooProblemKind::UnknownProperty, s.RangeOf(name),
                 QStringLiteral("%1 has no property \"%2\", nor have its ancestors: E_PROPNF when it runs")
                     .arg(objectText(*obj), *property));
    }

    const MooSyntax& s;
    const MooCheckContext& context;
    const MooBuiltins& builtins;
    QHash<QString, int> index; // lower-case name -> variable
    QStringList names; // as first spelt
    // Reads of each variable, including the names met in an Unreadable statement.
    std::vector<int> reads;
    std::vector<int> firstAssignment; // the Variable node of the first counted assignment
    std::vector<bool> assignedSomewhere;
    // Whether the variable's first read that may find no value is already queued in
    // unassignedReads.
    std::vector<bool> reported;
    QList<int> unassignedReads; // the first read of each variable that may hold no value
    int givenCount = 0;
    QList<MooProblem> warnings;
};

} // namespace

// The parser's problems come first, then the checker's sorted warnings. The checker runs even when
// the parse reported errors.
QList<MooProblem> DiagnoseMoo(const MooSyntax& syntax, const MooCheckContext& context)
{
    QList<MooProblem> out = syntax.Problems();
    Checker checker(syntax, context);
    QList<MooProblem> warnings = checker.Run();
    out += warnings;
    return out;
}

QList<MooProblem> DiagnoseMoo(const QStringList& code, MooDialect dialect, const MooCheckContext& context)
{
    // The code is parsed with the context's built-in table, or the default when it has none.
    return DiagnoseMoo(MooSyntax::Parse(code, dialect, context.builtins), context);
}

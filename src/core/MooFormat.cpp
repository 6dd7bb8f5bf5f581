/*
 * Reprints parsed MOO code as the server lists it. Printer's constructor fills a spelling table
 * with the given variables in the server's spelling. collect then walks the tree in the order the
 * compiler meets names, and records each variable's first spelling and the sign of the first zero
 * float. Lines walks the statements and emits one line per simple statement or block header, with
 * bodies indented by two spaces. expr writes each expression with parentheses only where the
 * precedence table needs them. FormatLikeTheServer prints only code that compiles.
 */
#include "MooFormat.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <cstdio>

#include "MooBuiltins.h"
#include "MooSyntax.h"

namespace {

using K = MooNodeKind;

// The names every verb has, in the server's own spelling (sym_table.c).
const char* const kLambdaVariables[] = {"NUM", "OBJ", "STR", "LIST", "ERR", "player", "this", "caller", "verb",
                                        "args", "argstr", "dobj", "dobjstr", "prepstr", "iobj", "iobjstr", "INT",
                                        "FLOAT"};
// ToastStunt's extra given names; they are added only for that dialect.
const char* const kToastVariables[] = {"MAP", "ANON", "WAIF", "BOOL", "true", "false"};

// A name in lower case, sharing the text when it is already.
QString lowered(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            return name.toLower();
    return name;
}

// unparse.c's precedence table: a child binding looser than its parent gets parentheses.
int precedence(K k)
{
    // Higher numbers bind tighter. 12 marks atoms, which are never bracketed. 0 puts Map and
    // Scatter below every operator, so under one they are bracketed: a map indexed prints "([1 ->
    // 2])[1]".
    switch (k) {
    case K::Assign:
        return 1;
    case K::Conditional:
        return 2;
    case K::Or:
    case K::And:
        return 3;
    case K::Equal:
    case K::NotEqual:
    case K::Less:
    case K::LessEqual:
    case K::Greater:
    case K::GreaterEqual:
    case K::In:
        return 4;
    case K::BitOr:
    case K::BitAnd:
    case K::BitXor:
        return 5;
    case K::ShiftLeft:
    case K::ShiftRight:
        return 6;
    case K::Plus:
    case K::Minus:
        return 7;
    case K::Times:
    case K::Divide:
    case K::Modulo:
        return 8;
    case K::Power:
        return 9;
    case K::Negate:
    case K::Not:
    case K::Complement:
        return 10;
    case K::Property:
    case K::SystemProperty:
    case K::VerbCall:
    case K::SystemVerbCall:
    case K::Index:
    case K::Range:
        return 11;
    case K::Map: // missing from the server's table
    case K::Scatter:
        return 0;
    default:
        return 12; // literals, variables, lists, calls, "$", "^", catch
    }
}

// Each operator comes with its surrounding spaces. Power, not listed, takes the default " ^ ".
const char* binaryText(K k)
{
    switch (k) {
    case K::Or:
        return " || ";
    case K::And:
        return " && ";
    case K::Equal:
        return " == ";
    case K::NotEqual:
        return " != ";
    case K::Less:
        return " < ";
    case K::LessEqual:
        return " <= ";
    case K::Greater:
        return " > ";
    case K::GreaterEqual:
        return " >= ";
    case K::In:
        return " in ";
    case K::BitOr:
        return " |. ";
    case K::BitAnd:
        return " &. ";
    case K::BitXor:
        return " ^. ";
    case K::ShiftLeft:
        return " << ";
    case K::ShiftRight:
        return " >> ";
    case K::Plus:
        return " + ";
    case K::Minus:
        return " - ";
    case K::Times:
        return " * ";
    case K::Divide:
        return " / ";
    case K::Modulo:
        return " % ";
    default:
        return " ^ ";
    }
}

class Printer {
public:
    // The given variables go in first, and note() never overwrites a key, so "Player" in the code
    // prints as "player". The table must be complete before Lines runs.
    Printer(const MooSyntax& s, const MooBuiltins& builtins) : s(s), builtins(builtins)
    {
        for (const char* v : kLambdaVariables)
            spelling.insert(QString::fromLatin1(v).toLower(), QString::fromLatin1(v));
        if (s.Dialect() == MooDialect::ToastStunt)
            for (const char* v : kToastVariables)
                spelling.insert(QString::fromLatin1(v).toLower(), QString::fromLatin1(v));
        collect(MooSyntax::Root);
    }

    // Top-level statements start at indent 0.
    QStringList Lines()
    {
        statements(MooSyntax::Root, 0);
        return out;
    }

private:
    const MooNode& node(int n) const { return s.Node(n); }
    int kid(int n, int i) const { return s.Kid(n, i); }

    // ------------------------------------------------ names, as the compiler meets them

    // Each variable is printed as spelt where the server's parser first met it.
    // It meets most in reading order, but the variable of a for loop, the name
    // of a while or fork and an except's variable only when it has read the
    // whole statement.
    void note(int variable)
    {
        const QString& name = s.TextOf(variable);
        // The lexer shares one text among the tokens spelt alike: a text seen
        // before needs no lookup by name.
        const qsizetype before = noted.size();
        // The key is the text's data pointer; when the set's size is unchanged, this exact text
        // was noted before.
        noted.insert(name.constData());
        if (noted.size() == before)
            return;
        const QString key = lowered(name);
        // The first spelling wins, so later spellings print like it.
        if (!spelling.contains(key))
            spelling.insert(key, name);
    }

    void collect(int n)
    {
        const MooNode& x = node(n);
        switch (x.kind) {
        case K::ForList:
        case K::ForRange: {
            const int count = x.kidCount;
            // Skips child 0 and, for an indexed ForList, child 1: the variables, noted below.
            for (int i = 1; i < count; ++i)
                if (!(x.kind == K::ForList && count == 4 && i == 1))
                    collect(kid(n, i));
            note(kid(n, 0));
            if (x.kind == K::ForList && count == 4)
                note(kid(n, 1));
            return;
        }
        case K::While:
        case K::Fork:
        case K::Except: {
            // An except arm is named when its first child is a Variable; a while or fork when it
            // has three children.
            const bool named = x.kind == K::Except ? node(x.firstKid).kind == K::Variable : x.kidCount == 3;
            for (int k = named ? node(x.firstKid).nextSibling : x.firstKid; k >= 0; k = node(k).nextSibling)
                collect(k);
            if (named)
                note(x.firstKid);
            return;
        }
        case K::ScatterOptional:
            // The default expression is met before the optional variable.
            for (int k = node(x.firstKid).nextSibling; k >= 0; k = node(k).nextSibling)
                collect(k);
            note(x.firstKid);
            return;
        case K::Variable:
            note(n);
            return;
        case K::Float:
            // The first zero literal met decides how every zero prints; a bare 0.0 is positive.
            if (zeroSign == 0 && s.FloatValue(n) == 0.0)
                zeroSign = 1;
            return;
        case K::Negate:
            // "-0.0" sets -1 and "--0.0" sets 1. The break then walks the children, where zeroSign
            // is already set.
            if (zeroSign == 0 && folded(n) == K::Float && foldedFloat(n) == 0.0)
                zeroSign = std::signbit(foldedFloat(n)) ? -1 : 1;
            break;
        default:
            break;
        }
        for (int k = x.firstKid; k >= 0; k = node(k).nextSibling)
            collect(k);
    }

    // ------------------------------------------------ literals

    // The parser folds a minus into a number literal ("- 5" is -5, "--5" is 5).
    K folded(int n) const
    {
        // The kind under any number of Negate nodes.
        const MooNode& x = node(n);
        if (x.kind == K::Negate)
            return folded(x.firstKid);
        return x.kind;
    }
    qint64 foldedInteger(int n) const
    {
        const MooNode& x = node(n);
        if (x.kind == K::Negate) {
            const qint64 v = foldedInteger(x.firstKid);
            // The negation is done unsigned so it cannot overflow. Outside ToastStunt it wraps to
            // 32 bits: negating -2147483648 gives -2147483648.
            const quint64 negated = 0 - quint64(v);
            return s.Dialect() == MooDialect::ToastStunt ? qint64(negated) : qint64(qint32(quint32(negated)));
        }
        return s.IntegerValue(n);
    }
    double foldedFloat(int n) const
    {
        const MooNode& x = node(n);
        return x.kind == K::Negate ? -foldedFloat(x.firstKid) : s.FloatValue(n);
    }
    bool isNumber(int n) const
    {
        const K k = folded(n);
        return k == K::Integer || k == K::Float;
    }

    // %.15g, then ".0" when there is neither a point nor an exponent: 3 prints "3.0", 0.1 prints
    // "0.1", 1e20 prints "1e+20".
    QString floatText(double d) const
    {
        // Equal literals are one in the compiled program: 0.0 and -0.0 print as the first met.
        if (d == 0.0 && zeroSign != 0)
            d = zeroSign < 0 ? -0.0 : 0.0;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", d);
        QString text = QString::fromLatin1(buffer);
        if (!text.contains(u'.') && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    }

    // Only '"' and '\' are escaped; every other character is copied as it is.
    static QString quoted(const QString& value)
    {
        QString out;
        out.reserve(value.size() + 2);
        out += u'"';
        for (const QChar c : value) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
        return out;
    }

    // ASCII letters and '_', digits except first, and not a keyword: "foo_1" passes, "1foo" and
    // "if" fail.
    bool okIdentifier(const QString& name) const
    {
        if (name.isEmpty())
            return false;
        const auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
        if (!alpha(name.at(0).unicode()))
            return false;
        for (const QChar c : name)
            if (!alpha(c.unicode()) && !(c >= u'0' && c <= u'9'))
                return false;
        return !IsMooKeyword(name, s.Dialect());
    }

    // A property's or verb's name: a Name or a string with an identifier's form prints bare.
    std::optional<QString> bareName(int n) const
    {
        // A Name is always bare; a String only in identifier form, so obj.("name") prints as
        // obj.name.
        const K k = node(n).kind;
        if (k == K::Name)
            return s.TextOf(n);
        if (k == K::String && okIdentifier(s.TextOf(n)))
            return s.TextOf(n);
        return std::nullopt;
    }
    // A literal "#0", which prints as "$".
    bool isSystemObject(int n) const { return node(n).kind == K::Object && s.ObjectNumber(n) == 0; }

    // ------------------------------------------------ expressions

    int precedenceOf(int n) const { return isNumber(n) ? 12 : precedence(node(n).kind); }

    // Brackets only a child that binds looser, for the operand that may share its parent's
    // precedence: ((a - b) - c) prints "a - b - c".
    void bracketLess(QString& o, int parent, int child)
    {
        // precedenceOf gives every number literal, a folded negation included, 12, so a number is
        // never bracketed.
        if (parent > precedenceOf(child)) {
            o += u'(';
            expr(o, child);
            o += u')';
        } else {
            expr(o, child);
        }
    }
    // Also brackets a child with equal precedence: a - (b - c) keeps its parentheses.
    void bracketLessEqual(QString& o, int parent, int child)
    {
        if (parent >= precedenceOf(child)) {
            o += u'(';
            expr(o, child);
            o += u')';
        } else {
            expr(o, child);
        }
    }

    // Any other name goes in parentheses: a string such as obj.("my prop") quoted, a WaifName
    // quoted with ':' in front, a computed name as its expression.
    void nameExpr(QString& o, int n)
    {
        if (const std::optional<QString> bare = bareName(n)) {
            o += *bare;
            return;
        }
        o += u'(';
        if (node(n).kind == K::WaifName)
            o += quoted(u':' + s.TextOf(n));
        else if (node(n).kind == K::Name)
            o += quoted(s.TextOf(n));
        else
            expr(o, n);
        o += u')';
    }

    // Items are joined with ", " and splices take '@'; lists use this too.
    void arguments(QString& o, int list)
    {
        bool first = true;
        for (int k = node(list).firstKid; k >= 0; k = node(k).nextSibling) {
            if (!first)
                o += QStringLiteral(", ");
            first = false;
            if (node(k).kind == K::Splice) {
                o += u'@';
                expr(o, node(k).firstKid);
            } else {
                expr(o, k);
            }
        }
    }

    void expr(QString& o, int n)
    {
        const MooNode& x = node(n);
        switch (x.kind) {
        case K::Integer:
            // The value is printed, not the source text, so "007" prints "7".
            o += QString::number(s.IntegerValue(n));
            return;
        case K::Float:
            o += floatText(s.FloatValue(n));
            return;
        case K::String:
            o += quoted(s.TextOf(n));
            return;
        case K::Object:
            o += u'#' + QString::number(s.ObjectNumber(n));
            return;
        case K::ErrorValue:
            // "e_type" prints "E_TYPE".
            o += s.TextOf(n).toUpper();
            return;
        case K::Variable: {
            const QString& name = s.TextOf(n);
            // The cache is keyed by the shared text pointer, so each distinct text is looked up
            // only once. A name missing from the spelling table keeps its own text.
            auto printed = printedAs.constFind(name.constData());
            if (printed == printedAs.cend()) {
                const auto it = spelling.constFind(lowered(name));
                printed = printedAs.insert(name.constData(), it == spelling.cend() ? name : *it);
            }
            o += *printed;
            return;
        }
        case K::Negate:
            // A folded number prints as one literal: "--5" prints "5".
            if (folded(n) == K::Integer) {
                o += QString::number(foldedInteger(n));
                return;
            }
            if (folded(n) == K::Float) {
                o += floatText(foldedFloat(n));
                return;
            }
            // Anything else takes '-' and is bracketed when it binds looser than 10: "-(a + b)".
            o += u'-';
            bracketLess(o, 10, x.firstKid);
            return;
        case K::Not:
            o += u'!';
            bracketLess(o, 10, x.firstKid);
            return;
        case K::Complement:
            o += u'~';
            bracketLess(o, 10, x.firstKid);
            return;
        case K::SystemProperty:
            o += u'$' + s.TextOf(x.firstKid);
            return;
        case K::Property: {
            const int object = x.firstKid;
            const int name = node(object).nextSibling;
            // "#0.foo" prints "$foo" and "#0:foo()" prints "$foo()".
            if (isSystemObject(object) && bareName(name)) {
                o += u'$' + *bareName(name);
                return;
            }
            bracketLess(o, 11, object);
            if (folded(object) == K::Integer)
                o += u' '; // else "1.foo" would read as the float "1." and a name
            o += u'.';
            nameExpr(o, name);
            return;
        }
        case K::SystemVerbCall:
            o += u'$' + s.TextOf(x.firstKid) + u'(';
            arguments(o, node(x.firstKid).nextSibling);
            o += u')';
            return;
        case K::VerbCall: {
            const int object = x.firstKid;
            const int name = node(object).nextSibling;
            if (isSystemObject(object) && bareName(name)) {
                o += u'$' + *bareName(name);
            } else {
                bracketLess(o, 11, object);
                o += u':';
                nameExpr(o, name);
            }
            o += u'(';
            arguments(o, node(name).nextSibling);
            o += u')';
            return;
        }
        case K::BuiltinCall: {
            const MooBuiltin* f = builtins.Find(s.TextOf(n));
            // The table's spelling, else lower case: "LENGTH(x)" prints "length(x)".
            o += f ? f->name : s.TextOf(n).toLower();
            o += u'(';
            arguments(o, x.firstKid);
            o += u')';
            return;
        }
        case K::Index:
            bracketLess(o, 11, x.firstKid);
            o += u'[';
            expr(o, node(x.firstKid).nextSibling);
            o += u']';
            return;
        case K::Range: {
            bracketLess(o, 11, x.firstKid);
            const int from = node(x.firstKid).nextSibling;
            o += u'[';
            expr(o, from);
            o += QStringLiteral("..");
            expr(o, node(from).nextSibling);
            o += u']';
            return;
        }
        case K::Length:
            o += u'$';
            return;
        case K::First:
            o += u'^';
            return;
        case K::Assign:
            // Neither side of an assignment is bracketed.
            expr(o, x.firstKid);
            o += QStringLiteral(" = ");
            expr(o, node(x.firstKid).nextSibling);
            return;
        case K::Scatter: {
            // For example "{a, ?b = 2, @c}".
            o += u'{';
            bool first = true;
            for (int k = x.firstKid; k >= 0; k = node(k).nextSibling) {
                if (!first)
                    o += QStringLiteral(", ");
                first = false;
                const MooNode& item = node(k);
                if (item.kind == K::ScatterRest) {
                    o += u'@';
                    expr(o, item.firstKid);
                } else if (item.kind == K::ScatterOptional) {
                    o += u'?';
                    expr(o, item.firstKid);
                    if (item.kidCount > 1) {
                        o += QStringLiteral(" = ");
                        expr(o, node(item.firstKid).nextSibling);
                    }
                } else {
                    expr(o, k);
                }
            }
            o += u'}';
            return;
        }
        case K::Conditional: {
            const int then = node(x.firstKid).nextSibling;
            // The condition and the else part are bracketed at precedence 2 or lower; the middle
            // part never is. A conditional in the else part prints "a ? b | (c ? d | e)".
            bracketLessEqual(o, 2, x.firstKid);
            o += QStringLiteral(" ? ");
            expr(o, then);
            o += QStringLiteral(" | ");
            bracketLessEqual(o, 2, node(then).nextSibling);
            return;
        }
        case K::List:
            o += u'{';
            arguments(o, n);
            o += u'}';
            return;
        case K::Map: {
            o += u'[';
            bool first = true;
            // The children are key, value, key, value..., so the loop steps two siblings at a
            // time.
            for (int k = x.firstKid; k >= 0; k = node(node(k).nextSibling).nextSibling) {
                if (!first)
                    o += QStringLiteral(", ");
                first = false;
                expr(o, k);
                o += QStringLiteral(" -> ");
                expr(o, node(k).nextSibling);
            }
            o += u']';
            return;
        }
        case K::Catch: {
            const int codes = node(x.firstKid).nextSibling;
            // "`expr ! codes => fallback'", the fallback only when present.
            o += u'`';
            expr(o, x.firstKid);
            o += QStringLiteral(" ! ");
            codesText(o, codes);
            if (node(codes).nextSibling >= 0) {
                o += QStringLiteral(" => ");
                expr(o, node(codes).nextSibling);
            }
            o += u'\'';
            return;
        }
        default:
            if (IsMooBinary(x.kind)) {
                const int rhs = node(x.firstKid).nextSibling;
                const int p = precedence(x.kind);
                // Power groups to the right: its left operand is bracketed at equal precedence,
                // its right only when looser, so a ^ (b ^ c) prints "a ^ b ^ c". The other
                // operators group to the left, the reverse.
                if (x.kind == K::Power) {
                    bracketLessEqual(o, p, x.firstKid);
                    o += QLatin1String(binaryText(x.kind));
                    bracketLess(o, p, rhs);
                } else {
                    bracketLess(o, p, x.firstKid);
                    o += QLatin1String(binaryText(x.kind));
                    bracketLessEqual(o, p, rhs);
                }
            }
            // Any other kind prints nothing.
            return;
        }
    }

    void codesText(QString& o, int codes)
    {
        // An Any node prints "ANY"; otherwise the code list.
        if (node(codes).kind == K::Any)
            o += QStringLiteral("ANY");
        else
            arguments(o, codes);
    }

    // ------------------------------------------------ statements

    // A line's text, its indentation first: the rest is appended to it.
    static QString indented(int indent)
    {
        QString o;
        // The reserve is room for a typical line, so appending rarely reallocates.
        o.reserve(indent + 80);
        o.fill(u' ', indent);
        return o;
    }
    void line(int indent, const char* text)
    {
        QString o = indented(indent);
        o += QLatin1String(text);
        out.push_back(std::move(o));
    }
    // A line built in place, its last characters added: moved, not copied.
    void finish(QString& o, QLatin1StringView last)
    {
        o += last;
        out.push_back(std::move(o));
    }

    void statements(int list, int indent)
    {
        for (int k = node(list).firstKid; k >= 0; k = node(k).nextSibling)
            statement(k, indent);
    }

    void statement(int n, int indent)
    {
        // o holds single-line statements. Block statements build their header lines separately and
        // put their keywords on lines of their own.
        const MooNode& x = node(n);
        QString o = indented(indent);
        switch (x.kind) {
        case K::ExprStatement:
            expr(o, x.firstKid);
            finish(o, QLatin1StringView(";"));
            return;
        case K::Return:
            if (x.firstKid < 0) {
                finish(o, QLatin1StringView("return;"));
                return;
            }
            o += QLatin1String("return ");
            expr(o, x.firstKid);
            finish(o, QLatin1StringView(";"));
            return;
        case K::Break:
        case K::Continue:
            o += QLatin1String(x.kind == K::Break ? "break" : "continue");
            // Either may name the loop it leaves.
            if (x.firstKid >= 0) {
                o += u' ';
                expr(o, x.firstKid);
            }
            finish(o, QLatin1StringView(";"));
            return;
        case K::If: {
            bool first = true;
            for (int k = x.firstKid; k >= 0; k = node(k).nextSibling) {
                const MooNode& arm = node(k);
                if (arm.kind == K::Arm) {
                    // The first arm prints "if", each later arm "elseif".
                    QString h = indented(indent) + QLatin1String(first ? "if (" : "elseif (");
                    expr(h, arm.firstKid);
                    finish(h, QLatin1StringView(")"));
                    statements(node(arm.firstKid).nextSibling, indent + 2);
                } else if (node(arm.firstKid).kidCount > 0) {
                    // An empty else compiles to nothing.
                    line(indent, "else");
                    statements(arm.firstKid, indent + 2);
                }
                first = false;
            }
            line(indent, "endif");
            return;
        }
        case K::ForList: {
            // Four children mean value variable, index variable, list and body.
            const bool indexed = x.kidCount == 4;
            o += QLatin1String("for ");
            expr(o, x.firstKid);
            if (indexed) {
                o += QLatin1String(", ");
                expr(o, kid(n, 1));
            }
            o += QLatin1String(" in (");
            expr(o, kid(n, indexed ? 2 : 1));
            finish(o, QLatin1StringView(")"));
            statements(kid(n, indexed ? 3 : 2), indent + 2);
            line(indent, "endfor");
            return;
        }
        case K::ForRange:
            o += QLatin1String("for ");
            expr(o, x.firstKid);
            o += QLatin1String(" in [");
            expr(o, kid(n, 1));
            o += QLatin1String("..");
            expr(o, kid(n, 2));
            finish(o, QLatin1StringView("]"));
            statements(kid(n, 3), indent + 2);
            line(indent, "endfor");
            return;
        case K::While:
        case K::Fork: {
            const bool named = x.kidCount == 3;
            o += QLatin1String(x.kind == K::While ? "while " : "fork ");
            if (named) {
                expr(o, x.firstKid);
                o += u' ';
            }
            o += u'(';
            expr(o, kid(n, named ? 1 : 0));
            finish(o, QLatin1StringView(")"));
            statements(kid(n, named ? 2 : 1), indent + 2);
            line(indent, x.kind == K::While ? "endwhile" : "endfork");
            return;
        }
        case K::TryExcept:
            line(indent, "try");
            statements(x.firstKid, indent + 2);
            for (int k = node(x.firstKid).nextSibling; k >= 0; k = node(k).nextSibling) {
                const MooNode& arm = node(k);
                // An arm holds an optional variable, its codes and its body.
                const bool named = node(arm.firstKid).kind == K::Variable;
                QString h = indented(indent) + QLatin1String("except ");
                if (named) {
                    expr(h, arm.firstKid);
                    h += u' ';
                }
                const int codes = named ? node(arm.firstKid).nextSibling : arm.firstKid;
                h += u'(';
                codesText(h, codes);
                finish(h, QLatin1StringView(")"));
                statements(node(codes).nextSibling, indent + 2);
            }
            line(indent, "endtry");
            return;
        case K::TryFinally:
            line(indent, "try");
            statements(x.firstKid, indent + 2);
            line(indent, "finally");
            statements(node(x.firstKid).nextSibling, indent + 2);
            line(indent, "endtry");
            return;
        // Any other kind prints no line.
        default:
            return;
        }
    }

    const MooSyntax& s;
    const MooBuiltins& builtins;
    QHash<QString, QString> spelling; // lower-case name -> as the server prints it
    // Keyed by text pointer, as note() compares.
    QSet<const QChar*> noted; // the texts of the variables noted so far
    // Filled lazily by expr, one entry per distinct text.
    QHash<const QChar*, QString> printedAs; // a variable's text -> as the server prints it
    int zeroSign = 0; // the first zero float met: 1 for 0.0, -1 for -0.0
    QStringList out;
};

} // namespace

std::optional<QStringList> FormatLikeTheServer(const MooSyntax& syntax, const MooBuiltins* builtins)
{
    // Code that does not compile gives nullopt. Without a table, the dialect's default built-ins
    // give each function its spelling.
    if (!syntax.Compiles())
        return std::nullopt;
    Printer printer(syntax, builtins ? *builtins : MooBuiltins::Default(syntax.Dialect()));
    return printer.Lines();
}

std::optional<QStringList> FormatLikeTheServer(const QStringList& code, MooDialect dialect)
{
    // With no dialect, LambdaMoo is tried first and ToastStunt only if that does not compile; when
    // neither compiles, the result is nullopt.
    if (dialect != MooDialect::Unknown)
        return FormatLikeTheServer(MooSyntax::Parse(code, dialect));
    if (std::optional<QStringList> lines = FormatLikeTheServer(MooSyntax::Parse(code, MooDialect::LambdaMoo)))
        return lines;
    return FormatLikeTheServer(MooSyntax::Parse(code, MooDialect::ToastStunt));
}

/*
 * Decides whether two texts of a verb compile to the same program. Each text is parsed by
 * MooSyntax, and TreeWriter rebuilds from it a Node tree kept to what the server's compiler
 * stores. The function write then prints that tree as one parenthesised line, and two such lines
 * are compared as strings. When either text yields no tree (a syntax error, a refused token, or a
 * form marked unreadable), sameUnder compares normalised token words from tokenWords instead. A
 * TreeWriter is for one use: its unreadable flag is set during the walk and read once, at the end
 * of Program.
 */
#include "CodeLayout.h"

#include "MooSyntax.h"

#include <vector>

namespace CodeLayout {

namespace {

// A node of the syntax tree the server compiles: what it prints back is this
// tree in its own layout, so equal trees mean the same program.
struct Node {
    // The name printed first inside the parentheses: a statement, an operator or a literal kind
    // such as "int".
    QString tag;
    QString value;
    // Kept apart from value so that a node holding an empty string, (str ""), is not written like
    // a node with no value, (str).
    bool hasValue = false;
    std::vector<Node> kids;

    Node() = default;
    explicit Node(QString tag) : tag(std::move(tag)) {}
    Node(QString tag, QString value) : tag(std::move(tag)), value(std::move(value)), hasValue(true) {}
    Node& Add(Node kid) &
    {
        kids.push_back(std::move(kid));
        return *this;
    }
    // On a temporary the node moves on, so building a tree copies no subtree.
    Node&& Add(Node kid) &&
    {
        kids.push_back(std::move(kid));
        return std::move(*this);
    }
};

// Escapes quotes and backslashes so that no value can close its own quotes or pass for tree
// structure: a"b becomes "a\"b".
QString quoted(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// Writes the tree depth first, each node as "(tag "value" kids...)", so equal strings mean equal
// trees.
void write(const Node& n, QString& out)
{
    out += u'(';
    out += n.tag;
    if (n.hasValue)
        out += u' ' + quoted(n.value);
    for (const Node& k : n.kids) {
        out += u' ';
        write(k, out);
    }
    out += u')';
}

// Numbers as the server holds them. Integers keep all their digits: a literal
// the server cannot hold (LambdaMOO's 32 bits) comes back as another number.
QString integerText(const QString& digits)
{
    // Strips leading zeros but keeps the last digit: "007" gives "7" and "000" gives "0". An empty
    // string stays empty.
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits.at(i) == u'0')
        ++i;
    return digits.mid(i);
}

// "-5" gives "5" and "5" gives "-5". "0" stays "0", so -0 and 0 compare equal.
QString negated(const QString& number)
{
    if (number.startsWith(u'-'))
        return number.mid(1);
    return number == QLatin1String("0") ? number : u'-' + number;
}

// Floats are printed with 15 significant digits ("%.15g"), so two literals are
// the same value to the server when they agree to 15 digits.
QString floatText(QString lexeme)
{
    if (lexeme.startsWith(u'.'))
        lexeme.prepend(u'0');
    const qsizetype e = lexeme.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    const qsizetype dot = lexeme.indexOf(u'.');
    if (dot >= 0 && (dot + 1 == lexeme.size() || dot + 1 == e))
        lexeme.insert(dot + 1, u'0');
    bool ok = false;
    const double value = lexeme.toDouble(&ok);
    return ok ? QString::number(value, 'g', 15) : lexeme;
}

// "#007" gives "#7", "#-12" stays "#-12", and "#-0" gives "#0", so a minus sign before object zero
// does not count.
QString objectText(const QString& written)
{
    const bool negative = written.startsWith(QLatin1String("#-"));
    const QString n = integerText(written.mid(negative ? 2 : 1));
    return u'#' + (negative && n != QLatin1String("0") ? u'-' + n : n);
}

// The tree of MooSyntax in the form compared here: what the server compiles,
// and only that (literal values as the server reads them, variables in one
// case, "$foo" as "#0.foo", an empty else dropped).
class TreeWriter {
public:
    explicit TreeWriter(const MooSyntax& s) : s(s) {}

    // Nothing when the code holds what the server's compiler cannot build a
    // program from in this form: a syntax error, a token it refuses, scattering
    // targets that are not variables.
    std::optional<Node> Program()
    {
        // When this returns nothing, sameUnder falls back to comparing tokens.
        if (s.HasSyntaxError())
            return std::nullopt;
        for (const MooProblem& p : s.Problems())
            if (p.kind == MooProblemKind::InvalidToken || p.kind == MooProblemKind::DroppedCharacter)
                return std::nullopt;
        Node program(QStringLiteral("program"));
        // The statements hang off the root as a sibling chain; a negative index ends it.
        for (int k = kid(MooSyntax::Root, 0); k >= 0; k = next(k))
            program.Add(statement(k));
        // Set while the statements were read, by any node kind this writer does not map.
        if (unreadable)
            return std::nullopt;
        return program;
    }

private:
    using K = MooNodeKind;

    const MooNode& node(int n) const { return s.Node(n); }
    int kid(int n, int i) const { return s.Kid(n, i); }
    int next(int n) const { return node(n).nextSibling; }
    K kind(int n) const { return node(n).kind; }

    // Variables are one whatever their letter case; the server prints each as first spelt.
    Node variable(int n) const { return Node(QStringLiteral("id"), s.TextOf(n).toLower()); }
    // Always adds a label node, empty for an unnamed loop or except, so named and unnamed forms
    // differ only inside the label.
    Node label(int n) const
    {
        Node l(QStringLiteral("label"));
        if (n >= 0)
            l.Add(variable(n));
        return l;
    }

    Node block(int n)
    {
        Node b(QStringLiteral("block"));
        for (int k = node(n).firstKid; k >= 0; k = next(k))
            b.Add(statement(k));
        return b;
    }

    // Each case reads the kids in the order the parser gives them, by position; a kind not handled
    // here marks the whole program unreadable.
    Node statement(int n)
    {
        const MooNode& x = node(n);
        switch (x.kind) {
        case K::If: {
            Node st(QStringLiteral("if"));
            // Arm kids hold a condition and a block; any other kid is the else, whose first kid is
            // its block.
            for (int k = x.firstKid; k >= 0; k = next(k)) {
                if (kind(k) == K::Arm) {
                    st.Add(Node(QStringLiteral("arm")).Add(expression(kid(k, 0))).Add(block(kid(k, 1))));
                } else if (node(kid(k, 0)).kidCount > 0) {
                    // An else without statements compiles to nothing: the server prints no "else".
                    st.Add(Node(QStringLiteral("else")).Add(block(kid(k, 0))));
                }
            }
            return st;
        }
        case K::ForList:
            // Four kids means two loop variables before the list, so it is written as for-pairs
            // rather than for.
            if (x.kidCount == 4)
                return Node(QStringLiteral("for-pairs"))
                    .Add(variable(kid(n, 0)))
                    .Add(variable(kid(n, 1)))
                    .Add(expression(kid(n, 2)))
                    .Add(block(kid(n, 3)));
            return Node(QStringLiteral("for")).Add(variable(kid(n, 0))).Add(expression(kid(n, 1))).Add(block(kid(n, 2)));
        case K::ForRange:
            return Node(QStringLiteral("for-range"))
                .Add(variable(kid(n, 0)))
                .Add(expression(kid(n, 1)))
                .Add(expression(kid(n, 2)))
                .Add(block(kid(n, 3)));
        case K::While:
        case K::Fork: {
            // Three kids means the first is the loop's name, which moves the condition and the
            // body one place on.
            const bool named = x.kidCount == 3;
            return Node(QString::fromLatin1(x.kind == K::While ? "while" : "fork"))
                .Add(label(named ? x.firstKid : -1))
                .Add(expression(kid(n, named ? 1 : 0)))
                .Add(block(kid(n, named ? 2 : 1)));
        }
        case K::Break:
        case K::Continue:
            return Node(QString::fromLatin1(x.kind == K::Break ? "break" : "continue")).Add(label(x.firstKid));
        case K::Return: {
            Node st(QStringLiteral("return"));
            if (x.firstKid >= 0)
                st.Add(expression(x.firstKid));
            return st;
        }
        case K::TryFinally:
            return Node(QStringLiteral("try-finally")).Add(block(kid(n, 0))).Add(block(kid(n, 1)));
        case K::TryExcept: {
            Node st(QStringLiteral("try"));
            st.Add(block(x.firstKid));
            // After the body, each kid is an except clause: an optional error variable, then the
            // codes, then the block that follows the codes.
            for (int k = next(x.firstKid); k >= 0; k = next(k)) {
                const bool named = kind(kid(k, 0)) == K::Variable;
                const int codes = kid(k, named ? 1 : 0);
                st.Add(Node(QStringLiteral("except"))
                           .Add(label(named ? kid(k, 0) : -1))
                           .Add(codesNode(codes))
                           .Add(block(next(codes))));
            }
            return st;
        }
        case K::ExprStatement:
            return Node(QStringLiteral("expr")).Add(expression(x.firstKid));
        default:
            unreadable = true;
            return Node(QStringLiteral("unreadable"));
        }
    }

    // The "any" form is kept apart from a list of codes, so "any" never equals a list that happens
    // to hold a name.
    Node codesNode(int n)
    {
        if (kind(n) == K::Any)
            return Node(QStringLiteral("any"));
        Node c(QStringLiteral("codes"));
        arguments(c, n);
        return c;
    }

    // Spliced arguments are wrapped in their own node, so "@x" differs from "x" in the same place.
    void arguments(Node& into, int list)
    {
        for (int k = node(list).firstKid; k >= 0; k = next(k)) {
            if (kind(k) == K::Splice)
                into.Add(Node(QStringLiteral("splice")).Add(expression(node(k).firstKid)));
            else
                into.Add(expression(k));
        }
    }

    // Follows the first kid through prop, verb, index and range nodes down to their base. It
    // returns that base only if the chain is not empty and the base is an int or float literal.
    // For -(1 .foo), e is (prop (int "1") (str "foo")); the int node is returned and then becomes
    // "-1".
    static Node* numberBase(Node& e)
    {
        Node* n = &e;
        while (n->tag == QLatin1String("prop") || n->tag == QLatin1String("verb") || n->tag == QLatin1String("index")
               || n->tag == QLatin1String("range"))
            n = &n->kids.front();
        if (n == &e || (n->tag != QLatin1String("int") && n->tag != QLatin1String("float")))
            return nullptr;
        return n;
    }

    // The name after "." or ":": a plain name is the string of its letters.
    Node memberName(int n)
    {
        // A waif name gets a ':' before it so it never equals the plain name with the same
        // letters; any other member is a computed expression.
        if (kind(n) == K::Name)
            return Node(QStringLiteral("str"), s.TextOf(n));
        if (kind(n) == K::WaifName)
            return Node(QStringLiteral("str"), u':' + s.TextOf(n));
        return expression(n);
    }

    Node systemObject() const { return Node(QStringLiteral("obj"), QStringLiteral("#0")); }

    Node expression(int n)
    {
        const MooNode& x = node(n);
        switch (x.kind) {
        case K::Integer:
            return Node(QStringLiteral("int"), integerText(s.TextOf(n)));
        case K::Float:
            return Node(QStringLiteral("float"), floatText(s.TextOf(n)));
        case K::String:
            return Node(QStringLiteral("str"), s.TextOf(n));
        case K::Object:
            return Node(QStringLiteral("obj"), objectText(s.TextOf(n)));
        case K::ErrorValue:
            // Error names count the same in any letter case, so they are upper-cased here.
            return Node(QStringLiteral("err"), s.TextOf(n).toUpper());
        case K::Variable:
            return variable(n);
        case K::Negate: {
            // A literal minus number is folded here; for example "- 5" and "-5" both give (int
            // "-5").
            Node e = expression(x.firstKid);
            // The parser folds a minus into a number literal: "- 5" is the literal -5.
            if (e.tag == QLatin1String("int") || e.tag == QLatin1String("float"))
                return Node(e.tag, negated(e.value));
            // The server prints "(-1).foo" as "-1 .foo", which reads as -(1 .foo):
            // a minus before a number's property, verb or index goes to the number.
            if (Node* number = numberBase(e)) {
                number->value = negated(number->value);
                return e;
            }
            return Node(QStringLiteral("neg")).Add(std::move(e));
        }
        case K::Not:
            return Node(QStringLiteral("not")).Add(expression(x.firstKid));
        case K::Complement:
            return Node(QStringLiteral("complement")).Add(expression(x.firstKid));
        case K::Property:
            return Node(QStringLiteral("prop")).Add(expression(x.firstKid)).Add(memberName(next(x.firstKid)));
        case K::SystemProperty:
            return Node(QStringLiteral("prop")).Add(systemObject()).Add(memberName(x.firstKid));
        case K::VerbCall: {
            const int name = next(x.firstKid);
            // The kids run object, name, argument list; the arguments are gathered under one args
            // node, so "o:v()" and "o:v" with no list cannot be told apart by kid count.
            Node args(QStringLiteral("args"));
            arguments(args, next(name));
            return Node(QStringLiteral("verb")).Add(expression(x.firstKid)).Add(memberName(name)).Add(std::move(args));
        }
        case K::SystemVerbCall: {
            Node args(QStringLiteral("args"));
            arguments(args, next(x.firstKid));
            return Node(QStringLiteral("verb")).Add(systemObject()).Add(memberName(x.firstKid)).Add(std::move(args));
        }
        case K::BuiltinCall: {
            // Built-in functions are found without regard to case and printed in their own.
            Node call(QStringLiteral("call"), s.TextOf(n).toLower());
            // For a built-in call the first kid is already the argument list, and the name is the
            // node's own text.
            arguments(call, x.firstKid);
            return call;
        }
        case K::Index:
            return Node(QStringLiteral("index")).Add(expression(x.firstKid)).Add(expression(next(x.firstKid)));
        case K::Range: {
            const int from = next(x.firstKid);
            return Node(QStringLiteral("range"))
                .Add(expression(x.firstKid))
                .Add(expression(from))
                .Add(expression(next(from)));
        }
        case K::Length:
            return Node(QStringLiteral("last"));
        case K::First:
            return Node(QStringLiteral("first"));
        case K::Assign:
            return Node(QStringLiteral("=")).Add(expression(x.firstKid)).Add(expression(next(x.firstKid)));
        case K::Scatter: {
            // "{a, ?b = 1, @c} = x" assigns by scattering; its targets are variables.
            Node scatter(QStringLiteral("scatter"));
            // A scatter with no targets, or with a target that is not a variable, makes the whole
            // program unreadable, so the comparison goes by tokens.
            if (x.kidCount == 0)
                unreadable = true;
            for (int k = x.firstKid; k >= 0; k = next(k)) {
                if (kind(k) == K::Variable)
                    scatter.Add(Node(QStringLiteral("required")).Add(variable(k)));
                else if (kind(k) == K::ScatterRest)
                    scatter.Add(Node(QStringLiteral("rest")).Add(variable(node(k).firstKid)));
                else if (kind(k) == K::ScatterOptional) {
                    Node item(QStringLiteral("optional"));
                    item.Add(variable(node(k).firstKid));
                    // An optional target has a second kid only when it gives a default value.
                    if (node(k).kidCount > 1)
                        item.Add(expression(next(node(k).firstKid)));
                    scatter.Add(std::move(item));
                } else {
                    unreadable = true;
                }
            }
            return scatter;
        }
        case K::Conditional: {
            const int then = next(x.firstKid);
            return Node(QStringLiteral("?"))
                .Add(expression(x.firstKid))
                .Add(expression(then))
                .Add(expression(next(then)));
        }
        case K::List: {
            Node list(QStringLiteral("list"));
            arguments(list, n);
            return list;
        }
        case K::Map: {
            Node map(QStringLiteral("map"));
            for (int k = x.firstKid; k >= 0; k = next(k))
                map.Add(expression(k));
            return map;
        }
        case K::Catch: {
            const int codes = next(x.firstKid);
            Node c(QStringLiteral("catch"));
            c.Add(expression(x.firstKid)).Add(codesNode(codes));
            // The value after the codes is optional, so a catch node has two or three kids.
            if (next(codes) >= 0)
                c.Add(expression(next(codes)));
            return c;
        }
        default:
            if (IsMooBinary(x.kind)) {
                const QString& op = s.Tokens().at(x.token).text;
                // The operator's own token text is its tag, except for "in", which is written
                // fixed so that its letter case does not count.
                return Node(x.kind == K::In ? QStringLiteral("in") : op)
                    .Add(expression(x.firstKid))
                    .Add(expression(next(x.firstKid)));
            }
            unreadable = true;
            return Node(QStringLiteral("unreadable"));
        }
    }

    // Only a reference: the MooSyntax must outlive the writer, as it does in SyntaxTree.
    const MooSyntax& s;
    bool unreadable = false;
};

// Token by token, for code the tree cannot be read from: blanks, comments and
// the letter case of names do not count, numbers count by value.
QStringList tokenWords(const QStringList& code, MooDialect dialect)
{
    QStringList words;
    QString previous;
    for (const MooToken& t : LexMoo(code, dialect)) {
        QString w;
        switch (t.kind) {
        case MooToken::Comment:
            // Comments leave previous unchanged, so a comment between "." and a name does not
            // lower the name's case.
            continue;
        case MooToken::Integer:
            w = QStringLiteral("int ") + integerText(t.text);
            break;
        case MooToken::Float:
            w = QStringLiteral("float ") + floatText(t.text);
            break;
        case MooToken::Object:
            w = QStringLiteral("obj ") + objectText(t.text);
            break;
        case MooToken::String:
            w = QStringLiteral("str ") + quoted(t.text);
            break;
        case MooToken::Name:
            // Property and verb names keep their case; the server keeps them as written.
            w = QStringLiteral("name ")
                + (previous == QLatin1String(".") || previous == QLatin1String(":") || previous == QLatin1String("$")
                       ? t.text
                       : t.text.toLower());
            break;
        case MooToken::Symbol:
            w = t.text;
            break;
        case MooToken::Invalid:
            // Takes the bad text from the code line itself; a token that runs over several lines
            // is cut at the end of its first line.
            w = QStringLiteral("invalid ") + code.value(t.line).mid(t.start, t.endLine == t.line ? t.end - t.start : -1);
            break;
        }
        // Only the token just before counts, so a name keeps its case only directly after ".", ":"
        // or "$".
        previous = t.kind == MooToken::Symbol ? t.text : QString();
        words << w;
    }
    return words;
}

// A tree comparison needs both texts to parse. If only one parses, both are compared by tokens,
// and the texts differ whenever their words differ.
bool sameUnder(const QStringList& uploaded, const QStringList& server, MooDialect dialect)
{
    const std::optional<QString> a = SyntaxTree(uploaded, dialect);
    const std::optional<QString> b = SyntaxTree(server, dialect);
    if (a && b)
        return *a == *b;
    return tokenWords(uploaded, dialect) == tokenWords(server, dialect);
}

} // namespace

// The MooSyntax stays in scope until write has finished, because the writer holds a reference to
// it.
std::optional<QString> SyntaxTree(const QStringList& code, MooDialect dialect)
{
    const MooSyntax syntax = MooSyntax::Parse(code, dialect);
    const std::optional<Node> program = TreeWriter(syntax).Program();
    if (!program)
        return std::nullopt;
    QString out;
    write(*program, out);
    return out;
}

bool SameProgram(const QStringList& uploadedCode, const QStringList& serverCode, MooDialect dialect)
{
    if (dialect != MooDialect::Unknown)
        return sameUnder(uploadedCode, serverCode, dialect);
    // Tries LambdaMoo first and tries ToastStunt only if that reading finds a difference.
    return sameUnder(uploadedCode, serverCode, MooDialect::LambdaMoo)
        || sameUnder(uploadedCode, serverCode, MooDialect::ToastStunt);
}

} // namespace CodeLayout

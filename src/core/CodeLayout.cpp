#include "CodeLayout.h"

#include <vector>

namespace CodeLayout {

namespace {

// A node of the syntax tree the server compiles: what it prints back is this
// tree in its own layout, so equal trees mean the same program.
struct Node {
    QString tag;
    QString value;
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
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits.at(i) == u'0')
        ++i;
    return digits.mid(i);
}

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

QString objectText(const QString& written)
{
    const bool negative = written.startsWith(QLatin1String("#-"));
    const QString n = integerText(written.mid(negative ? 2 : 1));
    return u'#' + (negative && n != QLatin1String("0") ? u'-' + n : n);
}

struct SyntaxError {};

// A keyword as the parser names it: "if", or a choice of two.
struct Word {
    template <std::size_t N>
    constexpr Word(const char (&s)[N]) : view(s, N - 1) {}
    explicit Word(const char* s) : view(s) {}
    QLatin1StringView view;
};

// Deeper nesting than this is read token by token instead: no verb a person
// writes comes near it, and the reading stays within the stack.
constexpr int kMaxDepth = 300;

class Parser {
public:
    Parser(QList<MooToken> all, MooDialect dialect) : tokens(std::move(all)), dialect(dialect)
    {
        tokens.removeIf([](const MooToken& t) { return t.kind == MooToken::Comment; });
    }

    Node Program()
    {
        Node body = statements({});
        if (pos < tokens.size())
            throw SyntaxError{};
        Node p(QStringLiteral("program"));
        p.kids = std::move(body.kids);
        return p;
    }

private:
    // Counts one level of nesting while it lives.
    struct Deeper {
        explicit Deeper(int& depth, int by = 1) : depth(depth), by(by)
        {
            if ((depth += by) > kMaxDepth)
                throw SyntaxError{};
        }
        ~Deeper() { depth -= by; }
        int& depth;
        int by;
    };

    const MooToken* peek(int ahead = 0) const
    {
        return pos + ahead < tokens.size() ? &tokens.at(pos + ahead) : nullptr;
    }
    template <std::size_t N>
    bool isSymbol(const char (&s)[N]) const
    {
        const MooToken* t = peek();
        return t && t->kind == MooToken::Symbol && t->text == QLatin1StringView(s, N - 1);
    }
    bool isKeyword(Word word) const
    {
        const MooToken* t = peek();
        return t && t->kind == MooToken::Name && t->text.size() == word.view.size()
            && t->text.compare(word.view, Qt::CaseInsensitive) == 0;
    }
    // A name that is no keyword: a variable, a property or verb name, a label.
    bool isPlainName(int ahead = 0) const
    {
        const MooToken* t = peek(ahead);
        return t && t->kind == MooToken::Name && !IsMooKeyword(t->text, dialect);
    }
    template <std::size_t N>
    void expectSymbol(const char (&s)[N])
    {
        if (!isSymbol(s))
            throw SyntaxError{};
        ++pos;
    }
    void expectKeyword(Word word)
    {
        if (!isKeyword(word))
            throw SyntaxError{};
        ++pos;
    }
    QString plainName()
    {
        if (!isPlainName())
            throw SyntaxError{};
        return tokens.at(pos++).text;
    }
    // Variables are one whatever their letter case; the server prints each as first spelt.
    Node variable(const QString& name) { return Node(QStringLiteral("id"), name.toLower()); }
    Node label()
    {
        Node l(QStringLiteral("label"));
        if (isPlainName())
            l.Add(variable(plainName()));
        return l;
    }

    bool atAnyKeyword(std::initializer_list<Word> words) const
    {
        for (const Word w : words)
            if (isKeyword(w))
                return true;
        return false;
    }

    Node statements(std::initializer_list<Word> enders)
    {
        Node block(QStringLiteral("block"));
        while (peek() && !atAnyKeyword(enders)) {
            // An empty statement compiles to nothing.
            if (isSymbol(";")) {
                ++pos;
                continue;
            }
            block.Add(statement());
        }
        return block;
    }

    Node statement()
    {
        const Deeper level(depth);
        if (isKeyword("if")) {
            ++pos;
            Node s(QStringLiteral("if"));
            s.Add(arm());
            while (isKeyword("elseif")) {
                ++pos;
                s.Add(arm());
            }
            if (isKeyword("else")) {
                ++pos;
                // An else without statements compiles to nothing: the server prints no "else".
                Node otherwise = statements({"endif"});
                if (!otherwise.kids.empty())
                    s.Add(Node(QStringLiteral("else")).Add(std::move(otherwise)));
            }
            expectKeyword("endif");
            return s;
        }
        if (isKeyword("for")) {
            ++pos;
            const Node var = variable(plainName());
            if (isSymbol(",")) {
                ++pos;
                const Node index = variable(plainName());
                expectKeyword("in");
                expectSymbol("(");
                Node s(QStringLiteral("for-pairs"));
                s.Add(var).Add(index).Add(expression());
                expectSymbol(")");
                s.Add(statements({"endfor"}));
                expectKeyword("endfor");
                return s;
            }
            expectKeyword("in");
            Node s(QStringLiteral("for"));
            s.Add(var);
            if (isSymbol("(")) {
                ++pos;
                s.Add(expression());
                expectSymbol(")");
            } else {
                expectSymbol("[");
                s.tag = QStringLiteral("for-range");
                s.Add(expression());
                expectSymbol("..");
                s.Add(expression());
                expectSymbol("]");
            }
            s.Add(statements({"endfor"}));
            expectKeyword("endfor");
            return s;
        }
        if (isKeyword("while") || isKeyword("fork")) {
            const bool isWhile = isKeyword("while");
            ++pos;
            Node s(QString::fromLatin1(isWhile ? "while" : "fork"));
            s.Add(label());
            expectSymbol("(");
            s.Add(expression());
            expectSymbol(")");
            const Word ender(isWhile ? "endwhile" : "endfork");
            s.Add(statements({ender}));
            expectKeyword(ender);
            return s;
        }
        if (isKeyword("break") || isKeyword("continue")) {
            Node s(tokens.at(pos++).text.toLower());
            s.Add(label());
            expectSymbol(";");
            return s;
        }
        if (isKeyword("return")) {
            ++pos;
            Node s(QStringLiteral("return"));
            if (!isSymbol(";"))
                s.Add(expression());
            expectSymbol(";");
            return s;
        }
        if (isKeyword("try")) {
            ++pos;
            Node body = statements({"except", "finally", "endtry"});
            if (isKeyword("finally")) {
                ++pos;
                Node s(QStringLiteral("try-finally"));
                s.Add(std::move(body)).Add(statements({"endtry"}));
                expectKeyword("endtry");
                return s;
            }
            Node s(QStringLiteral("try"));
            s.Add(std::move(body));
            if (!isKeyword("except"))
                throw SyntaxError{};
            while (isKeyword("except")) {
                ++pos;
                Node e(QStringLiteral("except"));
                e.Add(label());
                expectSymbol("(");
                e.Add(codes());
                expectSymbol(")");
                e.Add(statements({"except", "endtry"}));
                s.Add(std::move(e));
            }
            expectKeyword("endtry");
            return s;
        }
        if (peek()->kind == MooToken::Name && IsMooKeyword(peek()->text, dialect) && !IsMooErrorName(peek()->text, dialect))
            throw SyntaxError{};
        Node s(QStringLiteral("expr"));
        s.Add(expression());
        expectSymbol(";");
        return s;
    }

    Node arm()
    {
        Node a(QStringLiteral("arm"));
        expectSymbol("(");
        a.Add(expression());
        expectSymbol(")");
        a.Add(statements({"elseif", "else", "endif"}));
        return a;
    }

    Node codes()
    {
        if (isKeyword("ANY")) {
            ++pos;
            return Node(QStringLiteral("any"));
        }
        Node c(QStringLiteral("codes"));
        arguments(c, false);
        if (c.kids.empty())
            throw SyntaxError{};
        return c;
    }

    // Arguments up to a ")" (not taken), none allowed when mayBeEmpty; "@x" splices.
    void arguments(Node& into, bool mayBeEmpty)
    {
        if (mayBeEmpty && isSymbol(")"))
            return;
        for (;;) {
            if (isSymbol("@")) {
                ++pos;
                into.Add(Node(QStringLiteral("splice")).Add(expression()));
            } else {
                into.Add(expression());
            }
            if (!isSymbol(","))
                return;
            ++pos;
        }
    }

    Node expression()
    {
        const Deeper level(depth);
        Node lhs = conditional();
        if (!isSymbol("="))
            return lhs;
        ++pos;
        Node rhs = expression();
        if (lhs.tag == QLatin1String("list")) {
            // "{a, @b} = x" assigns by scattering.
            Node scatter(QStringLiteral("scatter"));
            if (lhs.kids.empty())
                throw SyntaxError{};
            for (Node& item : lhs.kids) {
                if (item.tag == QLatin1String("id"))
                    scatter.Add(Node(QStringLiteral("required")).Add(std::move(item)));
                else if (item.tag == QLatin1String("splice") && item.kids.front().tag == QLatin1String("id"))
                    scatter.Add(Node(QStringLiteral("rest")).Add(std::move(item.kids.front())));
                else
                    throw SyntaxError{};
            }
            lhs = std::move(scatter);
        }
        return Node(QStringLiteral("=")).Add(std::move(lhs)).Add(std::move(rhs));
    }

    Node conditional()
    {
        Node c = binary(0);
        if (!isSymbol("?"))
            return c;
        ++pos;
        Node then = expression();
        expectSymbol("|");
        Node otherwise = binary(0);
        if (isSymbol("?"))
            throw SyntaxError{};
        return Node(QStringLiteral("?")).Add(std::move(c)).Add(std::move(then)).Add(std::move(otherwise));
    }

    // The binary operator at the cursor and its level (0 binds loosest), or -1.
    int binaryLevel(QString* op) const
    {
        const MooToken* t = peek();
        if (!t)
            return -1;
        if (t->kind == MooToken::Name && t->text.compare(QLatin1StringView("in"), Qt::CaseInsensitive) == 0) {
            *op = QStringLiteral("in");
            return 1;
        }
        if (t->kind != MooToken::Symbol)
            return -1;
        static const struct {
            QLatin1StringView op;
            int level;
        } table[] = {
            {QLatin1StringView("||"), 0}, {QLatin1StringView("&&"), 0},
            {QLatin1StringView("=="), 1}, {QLatin1StringView("!="), 1}, {QLatin1StringView("<"), 1},
            {QLatin1StringView("<="), 1}, {QLatin1StringView(">"), 1}, {QLatin1StringView(">="), 1},
            {QLatin1StringView("|."), 2}, {QLatin1StringView("&."), 2}, {QLatin1StringView("^."), 2},
            {QLatin1StringView("<<"), 3}, {QLatin1StringView(">>"), 3},
            {QLatin1StringView("+"), 4}, {QLatin1StringView("-"), 4},
            {QLatin1StringView("*"), 5}, {QLatin1StringView("/"), 5}, {QLatin1StringView("%"), 5},
            {QLatin1StringView("^"), 6},
        };
        for (const auto& e : table) {
            if (t->text == e.op) {
                *op = t->text;
                return e.level;
            }
        }
        return -1;
    }

    Node binary(int level)
    {
        if (level > 6)
            return unary();
        Node lhs = binary(level + 1);
        QString op;
        int chain = 0;
        while (binaryLevel(&op) == level) {
            ++pos;
            // A long chain nests its tree as deep as it is long.
            const Deeper longer(depth, ++chain);
            // "^" groups to the right, every other operator to the left.
            Node rhs = binary(level == 6 ? 6 : level + 1);
            Node combined(op);
            combined.Add(std::move(lhs));
            combined.Add(std::move(rhs));
            lhs = std::move(combined);
            if (level == 6)
                break;
        }
        return lhs;
    }

    Node unary()
    {
        const Deeper level(depth);
        if (isSymbol("-")) {
            ++pos;
            Node e = unary();
            // The parser folds a minus into a number literal: "- 5" is the literal -5.
            if (e.tag == QLatin1String("int"))
                return Node(QStringLiteral("int"), negated(e.value));
            if (e.tag == QLatin1String("float"))
                return Node(QStringLiteral("float"), negated(e.value));
            // The server prints "(-1).foo" as "-1 .foo", which reads as -(1 .foo):
            // a minus before a number's property, verb or index goes to the number.
            if (Node* number = numberBase(e)) {
                number->value = negated(number->value);
                return e;
            }
            return Node(QStringLiteral("neg")).Add(std::move(e));
        }
        if (isSymbol("!") || isSymbol("~")) {
            const bool isNot = isSymbol("!");
            ++pos;
            return Node(QString::fromLatin1(isNot ? "not" : "complement")).Add(unary());
        }
        return postfix();
    }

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
    Node memberName()
    {
        if (isPlainName())
            return Node(QStringLiteral("str"), plainName());
        expectSymbol("(");
        Node e = expression();
        expectSymbol(")");
        return e;
    }

    Node postfix()
    {
        Node e = primary();
        for (int chain = 1;; ++chain) {
            const Deeper longer(depth, chain);
            if (isSymbol(".")) {
                ++pos;
                Node name;
                if (isSymbol(":")) {
                    // ToastStunt's waif property "x.:p" is the property ":p".
                    ++pos;
                    name = Node(QStringLiteral("str"), u':' + plainName());
                } else {
                    name = memberName();
                }
                e = Node(QStringLiteral("prop")).Add(std::move(e)).Add(std::move(name));
            } else if (isSymbol(":")) {
                ++pos;
                Node name = memberName();
                expectSymbol("(");
                Node args(QStringLiteral("args"));
                arguments(args, true);
                expectSymbol(")");
                e = Node(QStringLiteral("verb")).Add(std::move(e)).Add(std::move(name)).Add(std::move(args));
            } else if (isSymbol("[")) {
                ++pos;
                Node from = expression();
                if (isSymbol("..")) {
                    ++pos;
                    Node to = expression();
                    expectSymbol("]");
                    e = Node(QStringLiteral("range")).Add(std::move(e)).Add(std::move(from)).Add(std::move(to));
                } else {
                    expectSymbol("]");
                    e = Node(QStringLiteral("index")).Add(std::move(e)).Add(std::move(from));
                }
            } else {
                return e;
            }
        }
    }

    Node primary()
    {
        const MooToken* t = peek();
        if (!t)
            throw SyntaxError{};
        switch (t->kind) {
        case MooToken::Integer:
            ++pos;
            return Node(QStringLiteral("int"), integerText(t->text));
        case MooToken::Float:
            ++pos;
            return Node(QStringLiteral("float"), floatText(t->text));
        case MooToken::String:
            ++pos;
            return Node(QStringLiteral("str"), t->text);
        case MooToken::Object:
            ++pos;
            return Node(QStringLiteral("obj"), objectText(t->text));
        case MooToken::Name: {
            if (IsMooErrorName(t->text, dialect)) {
                ++pos;
                return Node(QStringLiteral("err"), t->text.toUpper());
            }
            const QString name = plainName();
            if (!isSymbol("("))
                return variable(name);
            // Built-in functions are found without regard to case and printed in their own.
            ++pos;
            Node call(QStringLiteral("call"), name.toLower());
            arguments(call, true);
            expectSymbol(")");
            return call;
        }
        case MooToken::Symbol:
            break;
        default:
            throw SyntaxError{};
        }

        if (isSymbol("$")) {
            ++pos;
            if (!isPlainName())
                return Node(QStringLiteral("last"));
            // "$foo" is "#0.foo", "$foo(...)" is "#0:foo(...)".
            Node prop(QStringLiteral("str"), plainName());
            Node system(QStringLiteral("obj"), QStringLiteral("#0"));
            if (!isSymbol("("))
                return Node(QStringLiteral("prop")).Add(std::move(system)).Add(std::move(prop));
            ++pos;
            Node args(QStringLiteral("args"));
            arguments(args, true);
            expectSymbol(")");
            return Node(QStringLiteral("verb")).Add(std::move(system)).Add(std::move(prop)).Add(std::move(args));
        }
        if (isSymbol("^")) {
            ++pos;
            return Node(QStringLiteral("first"));
        }
        if (isSymbol("(")) {
            ++pos;
            Node e = expression();
            expectSymbol(")");
            return e;
        }
        if (isSymbol("{"))
            return listOrScatter();
        if (isSymbol("[")) {
            ++pos;
            Node map(QStringLiteral("map"));
            if (!isSymbol("]")) {
                for (;;) {
                    map.Add(expression());
                    expectSymbol("->");
                    map.Add(expression());
                    if (!isSymbol(","))
                        break;
                    ++pos;
                }
            }
            expectSymbol("]");
            return map;
        }
        if (isSymbol("`")) {
            ++pos;
            Node c(QStringLiteral("catch"));
            c.Add(expression());
            expectSymbol("!");
            c.Add(codes());
            if (isSymbol("=>")) {
                ++pos;
                c.Add(expression());
            }
            expectSymbol("'");
            return c;
        }
        throw SyntaxError{};
    }

    Node listOrScatter()
    {
        expectSymbol("{");
        Node list(QStringLiteral("list"));
        bool optional = false;
        if (!isSymbol("}")) {
            for (;;) {
                if (isSymbol("?")) {
                    ++pos;
                    optional = true;
                    Node item(QStringLiteral("optional"));
                    item.Add(variable(plainName()));
                    if (isSymbol("=")) {
                        ++pos;
                        item.Add(expression());
                    }
                    list.Add(std::move(item));
                } else if (isSymbol("@")) {
                    ++pos;
                    list.Add(Node(QStringLiteral("splice")).Add(expression()));
                } else {
                    list.Add(expression());
                }
                if (!isSymbol(","))
                    break;
                ++pos;
            }
        }
        expectSymbol("}");
        if (!optional)
            return list;
        // "{a, ?b = 1, @c} = x": an optional target makes it a scattering assignment.
        Node scatter(QStringLiteral("scatter"));
        for (Node& item : list.kids) {
            if (item.tag == QLatin1String("optional"))
                scatter.Add(std::move(item));
            else if (item.tag == QLatin1String("id"))
                scatter.Add(Node(QStringLiteral("required")).Add(std::move(item)));
            else if (item.tag == QLatin1String("splice") && item.kids.front().tag == QLatin1String("id"))
                scatter.Add(Node(QStringLiteral("rest")).Add(std::move(item.kids.front())));
            else
                throw SyntaxError{};
        }
        expectSymbol("=");
        return Node(QStringLiteral("=")).Add(std::move(scatter)).Add(expression());
    }

    QList<MooToken> tokens;
    MooDialect dialect;
    qsizetype pos = 0;
    int depth = 0;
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
            w = QStringLiteral("invalid ") + code.value(t.line).mid(t.start, t.endLine == t.line ? t.end - t.start : -1);
            break;
        }
        previous = t.kind == MooToken::Symbol ? t.text : QString();
        words << w;
    }
    return words;
}

bool sameUnder(const QStringList& uploaded, const QStringList& server, MooDialect dialect)
{
    const std::optional<QString> a = SyntaxTree(uploaded, dialect);
    const std::optional<QString> b = SyntaxTree(server, dialect);
    if (a && b)
        return *a == *b;
    return tokenWords(uploaded, dialect) == tokenWords(server, dialect);
}

} // namespace

std::optional<QString> SyntaxTree(const QStringList& code, MooDialect dialect)
{
    try {
        Parser parser(LexMoo(code, dialect), dialect);
        const Node program = parser.Program();
        QString out;
        write(program, out);
        return out;
    } catch (const SyntaxError&) {
        return std::nullopt;
    }
}

bool SameProgram(const QStringList& uploadedCode, const QStringList& serverCode, MooDialect dialect)
{
    if (dialect != MooDialect::Unknown)
        return sameUnder(uploadedCode, serverCode, dialect);
    return sameUnder(uploadedCode, serverCode, MooDialect::LambdaMoo)
        || sameUnder(uploadedCode, serverCode, MooDialect::ToastStunt);
}

} // namespace CodeLayout

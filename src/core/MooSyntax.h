#pragma once
// MOO code read as the servers' own parsers read it (LambdaMOO 1.8's parser.y
// and ToastStunt's additions: maps, "->", bitwise operators, "^" in indexes,
// "for v, i in (...)", waif properties "x.:p"): a syntax tree with the place of
// every node, and every problem the server's compiler would report, each with
// the line number the server would give. Reading never stops at an error: it
// takes up again at the next statement.
//
// Places: lines are indexes into the lines given (a verb's code without
// "@program" and "."), columns UTF-16 offsets in the line, ends exclusive.
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

#include "MooTokens.h"

class MooBuiltins;

struct MooRange {
    int line = 0;
    int column = 0;
    int endLine = 0;
    int endColumn = 0;
    friend bool operator==(const MooRange&, const MooRange&) = default;
};

enum class MooSeverity {
    Warning, // the server takes the code; it may fail or mislead when it runs
    Error, // the server refuses the code
};

enum class MooProblemKind {
    // What the server's parser refuses.
    Syntax,
    MissingSemicolon,
    UnclosedBlock, // "if" without "endif", "try" without "endtry"...
    UnclosedDelimiter, // "(", "[", "{", "`" or "?" without its closer
    InvalidName, // a keyword, error name or number where a name must be
    InvalidToken, // an unclosed string or comment, "#x", "1e"
    Compile, // the compiler's own refusals: "break" outside a loop, "$" outside an index, a float out of range...
    UnknownBuiltin,
    TooDeep, // nesting beyond what Tarnwick reads (no verb comes near it)
    // What the server takes but drops or fails on (MooDiagnostics).
    DroppedCharacter, // the server never receives it (outside printable ASCII and tab)
    ArgumentCount,
    ArgumentType,
    MaybeUnassigned,
    NeverRead,
    Unreachable,
    UnknownVerb,
    UnknownProperty,
};

struct MooProblem {
    MooSeverity severity = MooSeverity::Error;
    MooProblemKind kind = MooProblemKind::Syntax;
    MooRange range; // what to mark
    QString message;
    // The line number the server gives for this error ("Line 3:  syntax error"),
    // counted as the server counts: 1 is the first line, and line breaks inside
    // a comment or ending an unclosed string are not counted. 0 when the server
    // does not report it (a warning, or an error after the server's parser stopped).
    int serverLine = 0;
};

enum class MooNodeKind : quint8 {
    // Statements. Kids in order; [] marks a kid that may be missing.
    Program, // statements
    Block, // statements
    If, // Arm (the "if"), Arm... (each "elseif"), [Else]
    Arm, // condition, Block
    Else, // Block
    ForList, // Variable, [Variable: the index, ToastStunt], list, Block
    ForRange, // Variable, from, to, Block
    While, // [Variable: the loop's name], condition, Block
    Fork, // [Variable: the task id's variable], delay, Block
    ExprStatement, // expression
    Return, // [expression]
    Break, // [Variable: the loop's name]
    Continue, // [Variable]
    TryExcept, // Block, Except...
    Except, // [Variable], Codes or Any, Block
    TryFinally, // Block, Block
    Unreadable, // the tokens of a statement or a condition that could not be read

    // Expressions. The token of a literal, name or operator is the node's own.
    Integer,
    Float,
    String,
    Object,
    ErrorValue, // E_PERM...
    Variable,
    Name, // a name after ".", ":" or "$"
    WaifName, // ToastStunt's "x.:name": the property ":name"
    Property, // object, Name or WaifName or an expression ("x.(e)")
    SystemProperty, // Name: "$name", the property of #0
    VerbCall, // object, Name or an expression ("x:(e)()"), Arguments
    SystemVerbCall, // Name, Arguments: "$name(...)", the verb of #0
    BuiltinCall, // Arguments; the token is the function's name
    Arguments, // expressions and Splices
    Splice, // expression: "@x"
    Index, // base, index
    Range, // base, from, to
    Length, // "$" in an index (ToastStunt: the last index)
    First, // "^" in an index (ToastStunt)
    Assign, // target, value
    Scatter, // Variable (required), ScatterOptional, ScatterRest, in order
    ScatterOptional, // Variable, [default]
    ScatterRest, // Variable
    Conditional, // condition, then, otherwise: "c ? a | b"
    Or,
    And,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    In,
    BitOr, // ToastStunt's "|.", "&.", "^.", "<<", ">>"
    BitAnd,
    BitXor,
    ShiftLeft,
    ShiftRight,
    Plus,
    Minus,
    Times,
    Divide,
    Modulo,
    Power,
    Negate, // expression
    Not,
    Complement, // "~" (ToastStunt)
    List, // elements and Splices
    Map, // key, value, key, value... (ToastStunt)
    Catch, // expression, Codes or Any, [default]: "`e ! codes => default'"
    Codes, // expressions and Splices
    Any, // "ANY" in an except or a catch
};

// Binary operators are the kinds from Or to Power, each with two kids.
inline bool IsMooBinary(MooNodeKind k)
{
    return k >= MooNodeKind::Or && k <= MooNodeKind::Power;
}

struct MooNode {
    MooNodeKind kind = MooNodeKind::Unreadable;
    int token = -1; // its own token (a literal, name, operator or keyword), -1 when none
    int first = 0; // the first and last tokens it spans (last < first: none)
    int last = -1;
    int firstKid = -1; // node indexes, -1 when none
    int nextSibling = -1;
    int kidCount = 0;
    int lastKid = -1;
};

class MooSyntax {
public:
    // Reads code as the server of dialect does (MooDialect::Unknown reads as
    // LambdaMOO). Calls of functions that builtins does not hold are refused
    // as the server refuses them; nullptr takes MooBuiltins::Default(dialect).
    static MooSyntax Parse(const QStringList& code, MooDialect dialect, const MooBuiltins* builtins = nullptr);

    MooDialect Dialect() const { return dialect; }
    const QStringList& Code() const { return code; }

    // The tokens read (comments, characters the server drops and malformed
    // tokens left out); an unclosed string is a String up to its line's end.
    const QList<MooToken>& Tokens() const { return tokens; }

    static constexpr int Root = 0; // the Program node
    const MooNode& Node(int n) const { return nodes.at(std::size_t(n)); }
    int NodeCount() const { return int(nodes.size()); }
    // The i-th kid (0-based) of node n, -1 when it has fewer.
    int Kid(int n, int i) const;
    QList<int> Kids(int n) const;

    // Where node n stands, from its first token's start to its last token's end.
    MooRange RangeOf(int n) const;
    MooRange TokenRange(int token) const;
    // The text of node n's own token: a name as written, a string's value, a number as written.
    const QString& TextOf(int n) const;

    // Every problem found, in the order the server would meet them. The first
    // with serverLine > 0 is the first the server reports.
    const QList<MooProblem>& Problems() const { return problems; }
    // No error: the server compiles this code.
    bool Compiles() const;
    // An error of the grammar (not only of the compiler's checks): the tree
    // holds Unreadable nodes or closers guessed.
    bool HasSyntaxError() const { return syntaxError; }

    // The line number the server counts for token (Tokens().size(): the end of the code).
    int ServerLineOf(int token) const;

    // Values as the server holds them: LambdaMOO's integers and object numbers
    // have 32 bits, ToastStunt's 64, both wrapping as the server's reader does;
    // floats as strtod reads them (infinite when out of range).
    qint64 IntegerValue(int n) const;
    qint64 ObjectNumber(int n) const;
    double FloatValue(int n) const;

private:
    friend class MooReader;
    MooDialect dialect = MooDialect::LambdaMoo;
    QStringList code;
    QList<MooToken> tokens;
    std::vector<int> lostLines; // per token: line breaks before it the server does not count
    int endServerLine = 1;
    std::vector<MooNode> nodes;
    QList<MooProblem> problems;
    bool syntaxError = false;
};

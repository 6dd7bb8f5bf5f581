// The reader of MOO code behind MooSyntax: a recursive descent that takes the
// grammar of the servers' parser.y (LambdaMOO 1.8, ToastStunt 2.7) with
// bison's precedence rules, and meets each error at the token where the
// server's LALR parser meets it, so both name the same line.
#include "MooSyntax.h"

#include <cmath>
#include <cstdlib>

#include "MooBuiltins.h"

namespace {

// Token codes: what the server's lexer returns for each token.
enum Tok : quint8 {
    // First code, so it is 0; prepareTokens pushes it once after the last kept token and tokAt
    // returns it past the end, so every loop that walks tokens stops on it.
    TEnd,
    TInt,
    TFloat,
    TStr,
    TObj,
    TErrName,
    TName,
    // keywords
    TIf,
    TElse,
    TElseIf,
    TEndIf,
    TFor,
    TIn,
    TEndFor,
    TFork,
    TEndFork,
    TReturn,
    TWhile,
    TEndWhile,
    TTry,
    TExcept,
    TFinally,
    TEndTry,
    TAny,
    TBreak,
    TContinue,
    // symbols
    TSemi,
    TComma,
    TLParen,
    TRParen,
    TLBrack,
    TRBrack,
    TLBrace,
    TRBrace,
    TDot,
    TColon,
    TDollar,
    TAt,
    TQuestion,
    TBar,
    TBang,
    TTilde,
    TBacktick,
    TQuote,
    TAssign,
    TArrow,
    TMapArrow,
    TDotDot,
    TPlus,
    TMinus,
    TStar,
    TSlash,
    TPercent,
    TCaret,
    TOr,
    TAnd,
    TEq,
    TNe,
    TLt,
    TLe,
    TGt,
    TGe,
    TBitOr,
    TBitAnd,
    TBitXor,
    TShl,
    TShr,
    TBad, // a token the server's lexer refuses, taking it for the end of the code
    // Anything the other codes do not cover, such as a lone '&'. As the last code it also sizes
    // the reader's open array, which has TOther + 1 slots so that every code indexes it.
    TOther,
};

// True for the keywords that end or divide a block. statements() returns on them or reports them
// as stray, and error recovery stops in front of them so they stay for the enclosing statement.
bool isEnder(Tok t)
{
    switch (t) {
    case TElse:
    case TElseIf:
    case TEndIf:
    case TEndFor:
    case TEndFork:
    case TEndWhile:
    case TExcept:
    case TFinally:
    case TEndTry:
        return true;
    default:
        return false;
    }
}

// Keywords that can only open a statement. Together with isEnder this decides where a missing ';'
// lies and where skipping after an error stops; 'any' and 'in' are not among them.
bool startsStatement(Tok t)
{
    switch (t) {
    case TIf:
    case TFor:
    case TFork:
    case TReturn:
    case TWhile:
    case TTry:
    case TBreak:
    case TContinue:
        return true;
    default:
        return false;
    }
}

// Compares s with a lowercase ASCII word, folding only A to Z in s, so 'EndIf' matches "endif".
// The lengths must agree: a shorter s fails inside the loop, and a longer one fails the final i ==
// s.size(), so 'IFX' against "if" is false.
bool sameWord(QStringView s, const char* lower)
{
    qsizetype i = 0;
    for (; lower[i]; ++i) {
        if (i >= s.size())
            return false;
        char16_t c = s.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            c += 32;
        if (c != char16_t(lower[i]))
            return false;
    }
    return i == s.size();
}

// Switching on length first means each name is compared with at most five keywords. A name that is
// no keyword becomes TErrName when the dialect's error names hold it, and TName otherwise.
Tok nameCode(const QString& s, MooDialect dialect)
{
    switch (s.size()) {
    case 2:
        if (sameWord(s, "if"))
            return TIf;
        if (sameWord(s, "in"))
            return TIn;
        break;
    case 3:
        if (sameWord(s, "for"))
            return TFor;
        if (sameWord(s, "try"))
            return TTry;
        if (sameWord(s, "any"))
            return TAny;
        break;
    case 4:
        if (sameWord(s, "else"))
            return TElse;
        if (sameWord(s, "fork"))
            return TFork;
        break;
    case 5:
        if (sameWord(s, "endif"))
            return TEndIf;
        if (sameWord(s, "while"))
            return TWhile;
        if (sameWord(s, "break"))
            return TBreak;
        break;
    case 6:
        if (sameWord(s, "elseif"))
            return TElseIf;
        if (sameWord(s, "endfor"))
            return TEndFor;
        if (sameWord(s, "return"))
            return TReturn;
        if (sameWord(s, "except"))
            return TExcept;
        if (sameWord(s, "endtry"))
            return TEndTry;
        break;
    case 7:
        if (sameWord(s, "endfork"))
            return TEndFork;
        if (sameWord(s, "finally"))
            return TFinally;
        break;
    case 8:
        if (sameWord(s, "endwhile"))
            return TEndWhile;
        if (sameWord(s, "continue"))
            return TContinue;
        break;
    default:
        break;
    }
    return IsMooErrorName(s, dialect) ? TErrName : TName;
}

// Picks a code from the first one or two characters of a symbol token; where a symbol ends is left
// to the lexer. Examples: '|.' gives TBitOr, '=>' TArrow, '->' TMapArrow, and a lone '&' TOther.
// At least one character is needed, since at(0) is read unchecked.
Tok symbolCode(const QString& s)
{
    const char16_t a = s.at(0).unicode();
    const char16_t b = s.size() > 1 ? s.at(1).unicode() : 0;
    switch (a) {
    case u';':
        return TSemi;
    case u',':
        return TComma;
    case u'(':
        return TLParen;
    case u')':
        return TRParen;
    case u'[':
        return TLBrack;
    case u']':
        return TRBrack;
    case u'{':
        return TLBrace;
    case u'}':
        return TRBrace;
    case u'.':
        return b == u'.' ? TDotDot : TDot;
    case u':':
        return TColon;
    case u'$':
        return TDollar;
    case u'@':
        return TAt;
    case u'?':
        return TQuestion;
    case u'|':
        return b == u'|' ? TOr : b == u'.' ? TBitOr : TBar;
    case u'!':
        return b == u'=' ? TNe : TBang;
    case u'~':
        return TTilde;
    case u'`':
        return TBacktick;
    case u'\'':
        return TQuote;
    case u'=':
        return b == u'=' ? TEq : b == u'>' ? TArrow : TAssign;
    case u'-':
        return b == u'>' ? TMapArrow : TMinus;
    case u'+':
        return TPlus;
    case u'*':
        return TStar;
    case u'/':
        return TSlash;
    case u'%':
        return TPercent;
    case u'^':
        return b == u'.' ? TBitXor : TCaret;
    case u'&':
        return b == u'&' ? TAnd : b == u'.' ? TBitAnd : TOther;
    case u'<':
        return b == u'=' ? TLe : b == u'<' ? TShl : TLt;
    case u'>':
        return b == u'=' ? TGe : b == u'>' ? TShr : TGt;
    default:
        return TOther;
    }
}

// Levels of bison's precedence declarations, loosest first; 0: no binary operator.
constexpr int kAssignLevel = 1;
// Sits between assignment and the logical operators: '?' binds tighter than '=' but looser than
// '||' and '&&', which share level 3.
constexpr int kConditionalLevel = 2;

// Returns the binding level of a binary operator and writes its node kind through kind. A result
// of 0 leaves kind untouched, so callers read kind only when the level is nonzero. A higher level
// binds tighter: '*' at 8 beats '+' at 7, so 'a + b * c' groups as a + (b * c).
int binaryLevel(Tok t, MooNodeKind* kind)
{
    switch (t) {
    case TOr:
        *kind = MooNodeKind::Or;
        return 3;
    case TAnd:
        *kind = MooNodeKind::And;
        return 3;
    case TEq:
        *kind = MooNodeKind::Equal;
        return 4;
    case TNe:
        *kind = MooNodeKind::NotEqual;
        return 4;
    case TLt:
        *kind = MooNodeKind::Less;
        return 4;
    case TLe:
        *kind = MooNodeKind::LessEqual;
        return 4;
    case TGt:
        *kind = MooNodeKind::Greater;
        return 4;
    case TGe:
        *kind = MooNodeKind::GreaterEqual;
        return 4;
    case TIn:
        *kind = MooNodeKind::In;
        return 4;
    case TBitOr:
        *kind = MooNodeKind::BitOr;
        return 5;
    case TBitAnd:
        *kind = MooNodeKind::BitAnd;
        return 5;
    case TBitXor:
        *kind = MooNodeKind::BitXor;
        return 5;
    case TShl:
        *kind = MooNodeKind::ShiftLeft;
        return 6;
    case TShr:
        *kind = MooNodeKind::ShiftRight;
        return 6;
    case TPlus:
        *kind = MooNodeKind::Plus;
        return 7;
    case TMinus:
        *kind = MooNodeKind::Minus;
        return 7;
    case TStar:
        *kind = MooNodeKind::Times;
        return 8;
    case TSlash:
        *kind = MooNodeKind::Divide;
        return 8;
    case TPercent:
        *kind = MooNodeKind::Modulo;
        return 8;
    case TCaret:
        *kind = MooNodeKind::Power;
        return 9;
    default:
        return 0;
    }
}
// '^' is the one operator whose right side expression() reads at its own level, which makes it
// right-associative: '2 ^ 3 ^ 2' groups as 2 ^ (3 ^ 2).
constexpr int kPowerLevel = 9;

// Deeper nesting than this is refused: no verb a person writes comes near it,
// and every reader of the tree stays within the stack.
constexpr int kMaxDepth = 300;

struct Abandon {}; // the statement being read holds a syntax error, already reported

// The server's string reader: a backslash takes the next character as it is.
QString stringValue(QStringView text)
{
    // Reserves the input's length, since resolving backslashes never makes the result longer than
    // the text.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == u'\\') {
            // A backslash that is the last character adds nothing, so text ending in a single
            // backslash loses it.
            if (++i >= text.size())
                break;
            c = text.at(i);
        }
        out += c;
    }
    return out;
}

// True only for 0x20 up to 0x7E and for tab. prepareTokens warns about any other character,
// whether it stands inside a string or alone.
bool serverKeeps(QChar c)
{
    return (c.unicode() >= 0x20 && c.unicode() < 0x7F) || c == u'\t';
}

} // namespace

// Holds the state of one parse: the token codes, the queued lexer problems, the read position, and
// counters for open blocks, loops, nesting depth and the '$' context. It writes tokens, nodes and
// problems straight into the MooSyntax it was given, and is used for a single Read call.
class MooReader {
public:
    MooReader(MooSyntax& out, const MooBuiltins& builtins) : s(out), builtins(builtins) {}

    // The order matters. Tokens must be packed and coded before any node is made. The Program node
    // must be index 0, because its end is patched through nodes[0]. Lexer problems left after the
    // last token are flushed with INT_MAX so that none is lost.
    void Read()
    {
        toast = s.dialect == MooDialect::ToastStunt;
        prepareTokens();
        // Reserves about one node per token plus a margin, so pushing nodes seldom reallocates.
        s.nodes.reserve(std::size_t(s.tokens.size()) + 16);
        const int program = make(MooNodeKind::Program, -1, 0);
        statements(program, {});
        // The program spans every kept token, even where statements stopped early; with no token
        // kept this is -1.
        s.nodes[0].last = int(s.tokens.size()) - 1;
        flushLexProblems(INT_MAX);
    }

private:
    // ------------------------------------------------------------ tokens

    struct PendingProblem {
        int before; // reported when the reader first looks at this token
        MooProblem problem;
        // Set for lexer errors after which the server reads nothing more. The first of them to be
        // flushed marks the server's parser as stopped and records its token in serverEnd.
        bool stopsServer;
    };

    void prepareTokens()
    {
        // The lexer's list is kept and packed: comments and what the server
        // never sees are taken out where they stand.
        s.tokens = LexMoo(s.code, s.dialect);
        const qsizetype all = s.tokens.size();
        s.lostLines.reserve(std::size_t(all));
        codes.reserve(std::size_t(all) + 1);
        kept = 0;
        // Counts the code lines the server does not see: the line breaks inside dropped comments
        // and the break swallowed by an unclosed string. Each kept token's server line is its own
        // zero-based line plus one, minus the lines lost before it.
        int lost = 0;
        s.endServerLine = int(s.code.size()) + 1;
        for (qsizetype r = 0; r < all; ++r) {
            MooToken& t = s.tokens[r];
            // The slot this token takes if it is kept. Problems are keyed to it, so they surface
            // when the reader reaches the next kept token at that index.
            const int index = kept;
            if (t.kind == MooToken::Comment) {
                lost += t.endLine - t.line;
                continue;
            }
            // One-based: t.line counts from zero, and lost holds the lines dropped before this
            // token.
            const int serverLine = t.line + 1 - lost;
            if (t.kind == MooToken::Invalid) {
                const QString& line = s.code.at(t.line);
                const QChar c = line.at(t.start);
                const MooRange where{t.line, t.start, t.endLine, t.end};
                if (c == u'"') {
                    // The server reads it to the line's end and goes on; the line break is lost.
                    t.kind = MooToken::String;
                    // The value runs from just after the opening quote to the token's end, with
                    // backslashes resolved as stringValue resolves them.
                    t.text = stringValue(QStringView(line).mid(t.start + 1, t.end - t.start - 1));
                    pending.push_back({index, problem(MooSeverity::Error, MooProblemKind::InvalidToken, where,
                                                      QStringLiteral("Missing quote: the string is not closed on its line"),
                                                      serverLine),
                                       false});
                    keep(t, lost);
                    // The line break after the open string counts as lost, so every later token
                    // stands one line earlier for the server.
                    ++lost;
                    continue;
                }
                if (c == u'/') {
                    // The rest of the code is the comment: the server reads no further.
                    pending.push_back({index, problem(MooSeverity::Error, MooProblemKind::InvalidToken, where,
                                                      QStringLiteral("End of program while in a comment: '/*' is never closed"),
                                                      serverLine),
                                       true});
                    keep(t, lost);
                    // Adding lost here and taking it off at the end leaves endServerLine equal to
                    // this token's server line, so errors at the end of the code name the line
                    // where the comment opened.
                    s.endServerLine = serverLine + lost; // taken off below with the rest
                    // Reading stops at once: every later token lies inside the comment, and the
                    // resize below drops them.
                    break;
                }
                if (c == u'#' || c == u'.' || (c >= u'0' && c <= u'9')) {
                    const bool object = c == u'#';
                    pending.push_back(
                        {index,
                         problem(MooSeverity::Error, MooProblemKind::InvalidToken, where,
                                 object ? QStringLiteral("Malformed object number: '#' is followed by digits")
                                        : QStringLiteral("Malformed floating-point literal: an exponent needs digits"),
                                 serverLine),
                         true});
                    // Kept as an invalid token coded TBad, so the parser meets the server's end of
                    // code exactly here.
                    keep(t, lost);
                    continue;
                }
                // Any other refused character is only a warning with no server line. It is not
                // kept, so the parser never sees it.
                pending.push_back({index,
                                   problem(MooSeverity::Warning, MooProblemKind::DroppedCharacter, where,
                                           QStringLiteral("The server never receives this character: it keeps only "
                                                          "printable ASCII and tab"),
                                           0),
                                   false});
                continue;
            }
            // Strings are scanned on their start line from start to end, and the break below means
            // only the first dropped character of a string is reported.
            if (t.kind == MooToken::String) {
                const QString& line = s.code.at(t.line);
                for (int i = t.start; i < t.end; ++i) {
                    if (!serverKeeps(line.at(i))) {
                        pending.push_back({index,
                                           problem(MooSeverity::Warning, MooProblemKind::DroppedCharacter,
                                                   MooRange{t.line, i, t.line, i + 1},
                                                   QStringLiteral("The server never receives this character: the "
                                                                  "string would hold less than it shows"),
                                                   0),
                                           false});
                        break;
                    }
                }
            }
            keep(t, lost);
        }
        // Drops the slots emptied by packing, and after an unclosed comment every token that
        // followed it.
        s.tokens.resize(kept);
        s.endServerLine -= lost;
        if (s.endServerLine < 1)
            s.endServerLine = 1;
        // The closing TEnd sits at index tokenCount(), so codes[pos] is defined whenever pos is at
        // most the token count.
        codes.push_back(TEnd);
    }

    // Token t stays, as the next one read.
    void keep(MooToken& t, int lost)
    {
        // Moves the token down into the next free slot; the check avoids moving a token onto
        // itself while nothing has been dropped yet.
        if (&s.tokens[kept] != &t)
            s.tokens[kept] = std::move(t);
        const MooToken& k = s.tokens.at(kept++);
        // lostLines runs parallel to tokens: ServerLineOf(i) takes lostLines[i] off the token's
        // line.
        s.lostLines.push_back(lost);
        Tok code = TOther;
        switch (k.kind) {
        case MooToken::Integer:
            code = TInt;
            break;
        case MooToken::Float:
            code = TFloat;
            break;
        case MooToken::String:
            code = TStr;
            break;
        case MooToken::Object:
            code = TObj;
            break;
        case MooToken::Name:
            code = nameCode(k.text, s.dialect);
            break;
        case MooToken::Symbol:
            code = symbolCode(k.text);
            break;
        // Only the invalid tokens prepareTokens keeps reach this case, namely unclosed comments
        // and malformed numbers; unclosed strings were already retyped as strings.
        case MooToken::Invalid:
            code = TBad;
            break;
        default:
            break;
        }
        codes.push_back(code);
    }

    MooProblem problem(MooSeverity severity, MooProblemKind kind, MooRange where, const QString& message, int line)
    {
        MooProblem p;
        p.severity = severity;
        p.kind = kind;
        p.range = where;
        p.message = message;
        p.serverLine = line;
        return p;
    }

    // Reports the queued lexer problems in order, up to token upTo. Warnings, and anything after
    // the server's parser has stopped, get no server line, since the server reports nothing there.
    // The first problem that stops the server sets stopped and keeps its token in serverEnd, so
    // that report() can still give a syntax error met exactly there the server's line.
    void flushLexProblems(int upTo)
    {
        while (nextPending < pending.size() && pending.at(nextPending).before <= upTo) {
            PendingProblem& p = pending[nextPending++];
            if (stopped || p.problem.severity == MooSeverity::Warning)
                p.problem.serverLine = 0;
            s.problems << p.problem;
            if (p.stopsServer && !stopped) {
                stopped = true;
                serverEnd = p.before;
            }
        }
    }

    // The current token's code; the lexer's complaints about it are reported
    // now, when the server's parser would read it.
    Tok tok()
    {
        // Only the front of the queue is checked; prepareTokens pushes problems in token order, so
        // the queue is sorted by before.
        if (nextPending < pending.size() && pending.at(nextPending).before <= pos)
            flushLexProblems(pos);
        return Tok(codes[std::size_t(pos)]);
    }
    // Unlike tok() it reports nothing, and it returns TEnd past the end, so lookahead such as pos
    // + 1 cannot run off the codes.
    Tok tokAt(int i) const { return i < int(codes.size()) ? Tok(codes[std::size_t(i)]) : TEnd; }
    int tokenCount() const { return int(s.tokens.size()); }

    MooRange tokenRange(int i) const { return s.TokenRange(i); }

    // What a message calls the token at i.
    QString describe(int i) const
    {
        if (i >= tokenCount())
            return QStringLiteral("the end of the code");
        const MooToken& t = s.tokens.at(i);
        if (t.kind == MooToken::Invalid)
            return QStringLiteral("what the server cannot read");
        switch (t.kind) {
        case MooToken::String:
            return QStringLiteral("a string");
        case MooToken::Integer:
        case MooToken::Float:
            return QStringLiteral("the number %1").arg(t.text);
        case MooToken::Object:
            return QStringLiteral("the object %1").arg(t.text);
        default:
            return u'\'' + t.text + u'\'';
        }
    }

    // ------------------------------------------------------------ problems

    void report(MooSeverity severity, MooProblemKind kind, MooRange where, const QString& message, int serverToken,
                bool syntax)
    {
        // Starts with no server line. An error gets the line of serverToken only while the
        // server's parser is still running, since that parser reports only its first syntax error.
        MooProblem p = problem(severity, kind, where, message, 0);
        if (!stopped && severity == MooSeverity::Error && serverToken >= 0)
            p.serverLine = s.ServerLineOf(serverToken);
        // Where the server's lexer gave up it reads the end of the code, and
        // its parser reports a syntax error there unless the code could end.
        if (syntax && stopped && pos == serverEnd) {
            p.serverLine = s.ServerLineOf(pos);
            // Cleared so that only one syntax error can take the line at the point where the lexer
            // stopped.
            serverEnd = -1;
        }
        s.problems << p;
        if (syntax) {
            s.syntaxError = true;
            stopped = true; // the server's parser stops at its first syntax error
        }
    }
    // A syntax error met at the current token.
    void syntaxAt(MooProblemKind kind, MooRange where, const QString& message)
    {
        report(MooSeverity::Error, kind, where, message, pos, true);
    }
    // Reports at the current token, or at the end of the code when past the last token, and throws
    // Abandon. statements() or headExpression() catch it and skip ahead.
    [[noreturn]] void fail(const QString& message)
    {
        syntaxAt(MooProblemKind::Syntax, pos < tokenCount() ? tokenRange(pos) : endRange(), message);
        throw Abandon{};
    }
    // A check of the compiler's (the tree is whole), named as the server names it.
    void compileError(MooProblemKind kind, MooRange where, const QString& message, int serverToken)
    {
        // Not a syntax error: reading goes on and stopped is left as it was, so later compile
        // errors can still carry server lines.
        report(MooSeverity::Error, kind, where, message, serverToken, false);
    }
    // An empty range just after the last token; with no tokens, a default range.
    MooRange endRange() const
    {
        if (s.tokens.isEmpty())
            return {};
        const MooToken& t = s.tokens.constLast();
        return {t.endLine, t.end, t.endLine, t.end};
    }
    // Just after token i: where a missing token goes.
    MooRange after(int i) const
    {
        if (i < 0)
            return {};
        const MooToken& t = s.tokens.at(i);
        // Covers the token's last character on its end line, or column 0 when the token ends at
        // column 0.
        return {t.endLine, t.end > 0 ? t.end - 1 : 0, t.endLine, t.end};
    }
    // The token at pos could not follow the one before it on the same line:
    // taken for the start of what comes next when it is on a later line or opens a statement.
    bool startsAfresh() const
    {
        const Tok t = tokAt(pos);
        if (t == TEnd || t == TSemi || startsStatement(t) || isEnder(t))
            return true;
        // Example: 'x = 1' ends one line and 'y = 2' starts the next. At 'y' the line is later, so
        // the ';' counts as missing instead of the whole statement failing.
        return pos > 0 && s.tokens.at(pos).line > s.tokens.at(pos - 1).endLine;
    }

    // ------------------------------------------------------------ nodes

    int make(MooNodeKind kind, int token, int first)
    {
        MooNode n;
        n.kind = kind;
        n.token = token;
        n.first = first;
        n.last = pos - 1;
        s.nodes.push_back(n);
        return int(s.nodes.size()) - 1;
    }
    // Appends kid to the end of parent's sibling chain in constant time, using lastKid.
    void add(int parent, int kid)
    {
        MooNode& p = s.nodes[std::size_t(parent)];
        if (p.lastKid < 0)
            p.firstKid = kid;
        else
            s.nodes[std::size_t(p.lastKid)].nextSibling = kid;
        p.lastKid = kid;
        ++p.kidCount;
    }
    // Negative kids stand for optional parts that are absent, such as no label or no value, and
    // are skipped. Kid(n, i) therefore counts only the parts present: a ForList without an index
    // has the list as kid 1.
    int make(MooNodeKind kind, int token, int first, std::initializer_list<int> kids)
    {
        const int n = make(kind, token, first);
        for (const int k : kids)
            if (k >= 0)
                add(n, k);
        return n;
    }
    void close(int n) { s.nodes[std::size_t(n)].last = pos - 1; }
    MooNodeKind kindOf(int n) const { return s.nodes[std::size_t(n)].kind; }
    int firstOf(int n) const { return s.nodes[std::size_t(n)].first; }

    struct Deeper {
        // by lets a chain count more than one level. expression() and postfix() pass 1, 2, 3 and
        // so on for successive links, because each link nests the earlier ones in its left side,
        // so a long 'a.b.c...' reaches the limit as its tree does. On refusal depth is restored
        // before the throw, since an object whose constructor throws is never destroyed.
        Deeper(MooReader& r, int by = 1) : r(r), by(by)
        {
            r.depth += by;
            if (r.depth > kMaxDepth) {
                r.depth -= by;
                this->by = 0;
                r.syntaxAt(MooProblemKind::TooDeep,
                           r.pos < r.tokenCount() ? r.tokenRange(r.pos) : r.endRange(),
                           QStringLiteral("Nested too deeply for Tarnwick to read"));
                throw Abandon{};
            }
        }
        ~Deeper() { r.depth -= by; }
        MooReader& r;
        int by;
    };

    // ------------------------------------------------------------ statements

    // The enders each open block takes, so a block can tell its own end from
    // an enclosing block's, and a stray ender from both.
    struct Opens {
        // For each ender code, counts how many open blocks accept it. The destructor undoes this
        // whether block() returns normally or unwinds.
        Opens(MooReader& r, std::initializer_list<Tok> enders) : r(r), enders(enders)
        {
            ++r.blocks;
            for (const Tok t : enders)
                ++r.open[t];
        }
        ~Opens()
        {
            --r.blocks;
            for (const Tok t : enders)
                --r.open[t];
        }
        MooReader& r;
        std::initializer_list<Tok> enders;
    };

    // The Block node starts at the first token of its body. Its end is set by close() once
    // statements() stops at an ender or at the end.
    int block(std::initializer_list<Tok> enders)
    {
        const Opens opens(*this, enders);
        const int b = make(MooNodeKind::Block, -1, pos);
        statements(b, enders);
        close(b);
        return b;
    }

    void statements(int parent, std::initializer_list<Tok> enders)
    {
        for (;;) {
            const Tok t = tok();
            if (t == TEnd)
                return;
            if (t == TBad) {
                // The server's code ends here: fine between statements, not inside a block.
                if (blocks > 0)
                    syntaxAt(MooProblemKind::Syntax, tokenRange(pos),
                             QStringLiteral("The server reads no further than this, and a block is open"));
                // Stepping over it lets the loop reach later tokens; their problems are still
                // shown, though the server reports nothing after this point.
                ++pos;
                continue;
            }
            if (isEnder(t)) {
                // An ender this block takes ends it. One taken only by an enclosing block also
                // ends it and is left for the enclosing statement: 'endwhile' inside an if's body
                // closes the if as unfinished, and the while then finds its ender.
                for (const Tok e : enders)
                    if (e == t)
                        return;
                if (open[t] > 0)
                    return;
                // Reported and stepped over, so reading goes on with the next token.
                syntaxAt(MooProblemKind::Syntax, tokenRange(pos), strayEnderMessage(t));
                ++pos;
                continue;
            }
            const int before = pos;
            try {
                const int st = statement();
                if (st >= 0)
                    add(parent, st);
            } catch (const Abandon&) {
                // Skips from where the statement began, and the Unreadable node keeps those tokens
                // in the tree. Nodes made before the throw stay in the node list but are not
                // linked under parent.
                add(parent, skipStatement(before));
            }
        }
    }

    QString strayEnderMessage(Tok t) const
    {
        const QString word = describe(pos);
        switch (t) {
        case TElse:
        case TElseIf:
        case TEndIf:
            return word + QStringLiteral(" without an open 'if'");
        case TEndFor:
            return word + QStringLiteral(" without an open 'for'");
        case TEndWhile:
            return word + QStringLiteral(" without an open 'while'");
        case TEndFork:
            return word + QStringLiteral(" without an open 'fork'");
        default:
            // The default covers except, finally and endtry.
            return word + QStringLiteral(" without an open 'try'");
        }
    }

    // After a syntax error: on to the next ";" or the next keyword that starts or ends a statement.
    int skipStatement(int before)
    {
        for (Tok t = tok(); t != TEnd; t = tok()) {
            if (t == TSemi) {
                ++pos;
                break;
            }
            // A keyword after "." or ":" is a misspelt name, not the next statement.
            const Tok previous = pos > 0 ? tokAt(pos - 1) : TEnd;
            // pos > before keeps the keyword that opened the failed statement from ending the skip
            // at once.
            if ((startsStatement(t) || isEnder(t)) && pos > before && previous != TDot && previous != TColon)
                break;
            ++pos;
        }
        // Guarantees progress: when the statement failed at its own first token, that token is
        // consumed, so statements() cannot loop on it.
        if (pos == before)
            ++pos;
        return make(MooNodeKind::Unreadable, -1, before);
    }

    int statement()
    {
        const Deeper level(*this);
        const int start = pos;
        switch (tok()) {
        case TIf:
            return ifStatement();
        case TFor:
            return forStatement();
        case TWhile:
        case TFork:
            return loopStatement();
        case TBreak:
        case TContinue: {
            const bool isBreak = tok() == TBreak;
            ++pos;
            int label = -1;
            if (tok() == TName) {
                label = make(MooNodeKind::Variable, pos, pos);
                ++pos;
                close(label);
            }
            // The loop name is checked only after a real ';', because checkLoopName takes the
            // token just read as the ';' at which the server reports.
            const bool terminated = expectSemicolon();
            const int n = make(isBreak ? MooNodeKind::Break : MooNodeKind::Continue, start, start, {label});
            if (terminated)
                checkLoopName(isBreak, label, n);
            return n;
        }
        case TReturn: {
            ++pos;
            int value = -1;
            if (tok() != TSemi) {
                const Tok next = tok();
                // 'return' followed directly by the end, a statement keyword or an ender reports
                // the missing ';' at once, instead of reading that keyword as an expression.
                if (next == TEnd || startsStatement(next) || isEnder(next)) {
                    syntaxAt(MooProblemKind::MissingSemicolon, after(pos - 1),
                             QStringLiteral("Missing ';' after 'return'"));
                    return make(MooNodeKind::Return, start, start);
                }
                value = expression(1);
            }
            expectSemicolon();
            return make(MooNodeKind::Return, start, start, {value});
        }
        case TTry:
            return tryStatement();
        case TSemi:
            ++pos; // an empty statement compiles to nothing
            // -1 tells statements() there is nothing to add.
            return -1;
        case TAny:
        case TIn:
            // fail() never returns, so control cannot fall through into default.
            fail(describe(pos) + QStringLiteral(" cannot start a statement"));
        default: {
            const int e = expression(1);
            expectSemicolon();
            return make(MooNodeKind::ExprStatement, -1, start, {e});
        }
        }
    }

    // True when the ";" was there; false when it was missing and taken as read.
    bool expectSemicolon()
    {
        if (tok() == TSemi) {
            ++pos;
            return true;
        }
        if (guessedAt == pos)
            return false; // a closer was guessed here: one error is enough
        if (startsAfresh()) {
            syntaxAt(MooProblemKind::MissingSemicolon, after(pos - 1), QStringLiteral("Missing ';'"));
            return false;
        }
        // Anything else on the same line cannot follow: 'x = 1 2;' fails at '2', and the statement
        // is skipped.
        fail(QStringLiteral("Unexpected %1: an operator or ';' should come before it").arg(describe(pos)));
    }

    // The closer of the delimiter at opener; when missing and what follows
    // starts afresh, taken as read (the error is reported either way).
    void expectCloser(Tok closer, int opener, const char* closerText)
    {
        if (tok() == closer) {
            ++pos;
            return;
        }
        syntaxAt(MooProblemKind::UnclosedDelimiter, tokenRange(opener),
                 QStringLiteral("%1 is not closed: %2 expected before %3")
                     .arg(describe(opener), QLatin1String(closerText), describe(pos)));
        // When what follows cannot start anything, the expression is given up. Otherwise the
        // closer counts as read, and guessedAt stops expectSemicolon from adding a second error at
        // the same token.
        if (!startsAfresh())
            throw Abandon{};
        guessedAt = pos;
    }

    void expect(Tok t, const char* text, const QString& what)
    {
        if (tok() == t) {
            ++pos;
            return;
        }
        fail(QStringLiteral("%1 expected %2, found %3").arg(QLatin1String(text), what, describe(pos)));
    }

    // The ender of the block opened at opener; when missing the block counts as closed.
    void expectEnder(Tok ender, int opener, const char* enderText)
    {
        if (tok() == ender) {
            ++pos;
            return;
        }
        // The error goes on the opening keyword and nothing is consumed, so the token found here
        // is read next by whatever encloses the block.
        syntaxAt(MooProblemKind::UnclosedBlock, tokenRange(opener),
                 QStringLiteral("%1 has no '%2' (found %3)").arg(describe(opener), QLatin1String(enderText),
                                                                   describe(pos)));
    }

    // "(" expression ")" of a statement's head. An error inside is skipped up
    // to the ")", so the body is still read.
    int headExpression(const char* what)
    {
        int open = -1;
        if (tok() == TLParen)
            open = pos++;
        else
            syntaxAt(MooProblemKind::Syntax, pos < tokenCount() ? tokenRange(pos) : endRange(),
                     QStringLiteral("'(' expected after %1, found %2").arg(QLatin1String(what), describe(pos)));
        const int first = pos;
        try {
            const int e = expression(1);
            if (open >= 0)
                expectCloser(TRParen, open, "')'");
            else if (tok() == TRParen)
                ++pos;
            return e;
        } catch (const Abandon&) {
            // Skips to the ')' that closes the head by counting nested brackets, stopping early at
            // ';', a statement keyword, an ender or the end; only a ')' at depth 0 is consumed.
            // Example: in 'if (x +) y; endif' the failure comes at ')', which is consumed here, so
            // the body starts at 'y'.
            int nesting = 0;
            for (Tok t = tok(); t != TEnd && t != TSemi && !startsStatement(t) && !isEnder(t); t = tok()) {
                if (t == TLParen || t == TLBrack || t == TLBrace)
                    ++nesting;
                if (t == TRParen || t == TRBrack || t == TRBrace) {
                    if (nesting == 0) {
                        if (t == TRParen)
                            ++pos;
                        break;
                    }
                    --nesting;
                }
                ++pos;
            }
            return make(MooNodeKind::Unreadable, -1, first);
        }
    }

    int variableName(const char* what)
    {
        const Tok t = tok();
        if (t == TName) {
            const int v = make(MooNodeKind::Variable, pos, pos);
            ++pos;
            close(v);
            return v;
        }
        // A keyword or a number where the name goes: reported, then read as the name.
        if ((t >= TErrName && t <= TContinue && t != TName && t != TIn) || t == TInt || t == TFloat) {
            syntaxAt(MooProblemKind::InvalidName, tokenRange(pos),
                     t == TInt || t == TFloat
                         ? QStringLiteral("A name for %1 starts with a letter or '_'").arg(QLatin1String(what))
                         : QStringLiteral("%1 is a keyword, not a name for %2").arg(describe(pos), QLatin1String(what)));
            const int v = make(MooNodeKind::Variable, pos, pos);
            ++pos;
            close(v);
            return v;
        }
        fail(QStringLiteral("A name for %1 expected, found %2").arg(QLatin1String(what), describe(pos)));
    }

    int ifStatement()
    {
        const int start = pos;
        const int node = make(MooNodeKind::If, pos, pos);
        bool sawElse = false;
        for (bool first = true;; first = false) {
            const Tok t = tok();
            // After the first arm, only 'elseif' or 'else' continues the statement.
            if (!first && t != TElseIf && t != TElse)
                break;
            // An arm after 'else' is reported but still read, so its body still lands in the tree.
            if (sawElse)
                syntaxAt(MooProblemKind::Syntax, tokenRange(pos),
                         t == TElse ? QStringLiteral("A second 'else'") : QStringLiteral("'elseif' after 'else'"));
            const int keyword = pos++;
            if (t == TElse) {
                sawElse = true;
                // An else body also stops at 'elseif' and 'else', so a second arm is met by this
                // loop rather than reported as stray by statements().
                const int body = block({TElseIf, TElse, TEndIf});
                add(node, make(MooNodeKind::Else, keyword, keyword, {body}));
                continue;
            }
            const int condition = headExpression(first ? "'if'" : "'elseif'");
            const int body = block({TElseIf, TElse, TEndIf});
            add(node, make(MooNodeKind::Arm, keyword, keyword, {condition, body}));
        }
        expectEnder(TEndIf, start, "endif");
        close(node);
        return node;
    }

    int forStatement()
    {
        const int start = pos++;
        const int variable = variableName("the loop's variable");
        int index = -1;
        // The index variable, as in 'for v, i in ...', is read only in the ToastStunt dialect;
        // elsewhere the comma fails at the 'in' check.
        if (toast && tok() == TComma) {
            ++pos;
            index = variableName("the loop's index");
        }
        if (tok() != TIn)
            fail(QStringLiteral("'in' expected after the loop's variable, found %1").arg(describe(pos)));
        ++pos;
        int node;
        if (tok() == TLParen) {
            const int list = headExpression("'in'");
            node = make(MooNodeKind::ForList, start, start, {variable, index, list});
        } else if (tok() == TLBrack && index < 0) {
            const int open = pos++;
            const int from = expression(1);
            expect(TDotDot, "'..'", QStringLiteral("between the range's bounds"));
            const int to = expression(1);
            expectCloser(TRBrack, open, "']'");
            node = make(MooNodeKind::ForRange, start, start, {variable, from, to});
        } else {
            fail(QStringLiteral("'(' or '[' expected after 'in', found %1").arg(describe(pos)));
        }
        // The loop's variables become loop names for break and continue inside the body, and are
        // popped after it, so a name is known only within its own loop.
        loops.push_back({s.tokens.at(s.nodes[std::size_t(variable)].token).text, false});
        if (index >= 0)
            loops.push_back({s.tokens.at(s.nodes[std::size_t(index)].token).text, false});
        const int body = block({TEndFor});
        loops.pop_back();
        if (index >= 0)
            loops.pop_back();
        add(node, body);
        expectEnder(TEndFor, start, "endfor");
        close(node);
        return node;
    }

    int loopStatement()
    {
        const bool isWhile = tok() == TWhile;
        const int start = pos++;
        int label = -1;
        // A name right after 'while' or 'fork' is read as its label. A fork's label is not a loop
        // name: the entry pushed for a fork has an empty name and is a barrier.
        if (tok() == TName) {
            label = make(MooNodeKind::Variable, pos, pos);
            ++pos;
            close(label);
        }
        const int condition = headExpression(isWhile ? "'while'" : "'fork'");
        const int node = make(isWhile ? MooNodeKind::While : MooNodeKind::Fork, start, start, {label, condition});
        // A fork's body runs on its own: no loop outside it is its to leave.
        loops.push_back({label >= 0 && isWhile ? s.tokens.at(s.nodes[std::size_t(label)].token).text : QString(),
                         !isWhile});
        const int body = block({isWhile ? TEndWhile : TEndFork});
        loops.pop_back();
        add(node, body);
        expectEnder(isWhile ? TEndWhile : TEndFork, start, isWhile ? "endwhile" : "endfork");
        close(node);
        return node;
    }

    void checkLoopName(bool isBreak, int label, int statementNode)
    {
        const int semicolon = pos - 1;
        const char* word = isBreak ? "break" : "continue";
        if (label < 0) {
            // A bare break or continue needs some loop inside the nearest fork; a fork entry as
            // the innermost one means there is none.
            if (loops.empty() || loops.back().barrier)
                compileError(MooProblemKind::Compile, RangeOfNode(statementNode),
                             QStringLiteral("No enclosing loop for `%1' statement").arg(QLatin1String(word)),
                             semicolon);
            return;
        }
        const QString& name = s.tokens.at(s.nodes[std::size_t(label)].token).text;
        // Searches from the innermost loop out, stopping at the first fork, and compares names
        // without regard to case. The empty names of unnamed whiles never match.
        for (auto it = loops.rbegin(); it != loops.rend() && !it->barrier; ++it)
            if (!it->name.isEmpty() && it->name.compare(name, Qt::CaseInsensitive) == 0)
                return;
        compileError(MooProblemKind::Compile, RangeOfNode(label),
                     QStringLiteral("Invalid loop name in `%1' statement: %2").arg(QLatin1String(word), name),
                     semicolon);
    }

    MooRange RangeOfNode(int n) const { return s.RangeOf(n); }

    int tryStatement()
    {
        const int start = pos++;
        // The body stops at except, finally or endtry; 'finally' makes this a try-finally with one
        // handler.
        const int body = block({TExcept, TFinally, TEndTry});
        if (tok() == TFinally) {
            ++pos;
            const int handler = block({TEndTry});
            const int node = make(MooNodeKind::TryFinally, start, start, {body, handler});
            expectEnder(TEndTry, start, "endtry");
            close(node);
            return node;
        }
        const int node = make(MooNodeKind::TryExcept, start, start, {body});
        if (tok() != TExcept) {
            syntaxAt(MooProblemKind::Syntax, tokenRange(start),
                     QStringLiteral("'try' needs 'except' or 'finally' before %1").arg(describe(pos)));
            // An 'endtry' right here is consumed, so it is not reported a second time as stray.
            if (tok() == TEndTry)
                ++pos;
            close(node);
            return node;
        }
        bool caughtAll = false;
        int arms = 0;
        while (tok() == TExcept) {
            const int keyword = pos++;
            // Once an ANY arm has been seen, each later arm is unreachable. Only reachable arms
            // count toward the limit of 255.
            if (caughtAll)
                compileError(MooProblemKind::Compile, tokenRange(keyword),
                             QStringLiteral("Unreachable EXCEPT clause"), keyword);
            else if (++arms > 255)
                compileError(MooProblemKind::Compile, tokenRange(keyword),
                             QStringLiteral("Too many EXCEPT clauses (max. 255)"), keyword);
            int variable = -1;
            if (tok() == TName) {
                variable = make(MooNodeKind::Variable, pos, pos);
                ++pos;
                close(variable);
            } else if (tok() != TLParen) {
                variableName("the error's variable");
            }
            if (tok() != TLParen)
                fail(QStringLiteral("'(' expected after 'except', found %1").arg(describe(pos)));
            const int open = pos++;
            // This local hides the member codes for the rest of the loop body.
            int codes;
            if (tok() == TAny) {
                codes = make(MooNodeKind::Any, pos, pos);
                ++pos;
                close(codes);
                caughtAll = true;
            } else {
                codes = make(MooNodeKind::Codes, -1, pos);
                if (tok() == TRParen)
                    fail(QStringLiteral("Error codes or ANY expected, found ')'"));
                arguments(codes, TRParen);
                close(codes);
            }
            expectCloser(TRParen, open, "')'");
            const int handler = block({TExcept, TEndTry});
            add(node, make(MooNodeKind::Except, keyword, keyword, {variable, codes, handler}));
        }
        expectEnder(TEndTry, start, "endtry");
        close(node);
        return node;
    }

    // ------------------------------------------------------------ expressions

    int expression(int minLevel)
    {
        // Precedence climbing: reads an operand, then takes each operator whose level is at least
        // minLevel, reading its right side with a higher minimum. Example: 'a - b - c' at minLevel
        // 1: '-' is level 7, so its right side is read at 8, which stops before the second '-',
        // giving (a - b) - c.
        const Deeper level(*this);
        const int start = pos;
        int lhs = unary();
        int chain = 0;
        for (;;) {
            const Tok t = tok();
            if (t == TQuestion) {
                // When called for a right side or an else part with a minimum above 2, '?' is left
                // to the caller.
                if (kConditionalLevel < minLevel)
                    break;
                const Deeper longer(*this, ++chain);
                const int question = pos++;
                const int then = expression(1);
                if (tok() != TBar) {
                    const QString message = QStringLiteral("'?' without its '|': expected before %1").arg(describe(pos));
                    syntaxAt(MooProblemKind::UnclosedDelimiter, tokenRange(question), message);
                    throw Abandon{};
                }
                ++pos;
                // The else part is read above the conditional's level, so it cannot hold a bare
                // conditional or assignment. In 'a ? b | c = d' it stops before '=', and the loop
                // then takes the whole conditional as the target, which assignment() refuses.
                const int otherwise = expression(kConditionalLevel + 1);
                lhs = make(MooNodeKind::Conditional, question, start, {lhs, then, otherwise});
                // "?" and "|" do not associate: "a ? b | c ? d | e" is refused.
                if (tok() == TQuestion)
                    fail(QStringLiteral("A second '?' right after 'c ? a | b' needs parentheses"));
                continue;
            }
            if (t == TAssign) {
                if (kAssignLevel < minLevel)
                    break;
                const Deeper longer(*this, ++chain);
                const int op = pos++;
                // Reading the right side at the assignment's own level makes '='
                // right-associative: 'a = b = c' is a = (b = c).
                const int rhs = expression(kAssignLevel);
                lhs = assignment(lhs, rhs, op, start);
                continue;
            }
            MooNodeKind kind;
            const int lvl = binaryLevel(t, &kind);
            if (lvl == 0 || lvl < minLevel)
                break;
            // The nth binary operator in a row adds n to depth while its right side is read,
            // matching how deeply the tree nests the earlier links.
            const Deeper longer(*this, ++chain);
            const int op = pos++;
            const int rhs = expression(lvl == kPowerLevel ? lvl : lvl + 1);
            lhs = make(kind, op, start, {lhs, rhs});
        }
        return lhs;
    }

    int assignment(int target, int value, int op, int start)
    {
        const int lookahead = pos; // the server checks the target when it reads the token after the value
        const MooNodeKind k = kindOf(target);
        if (k == MooNodeKind::List) {
            toScatter(target, lookahead);
        } else if (k != MooNodeKind::Scatter) {
            // Strips one range and any number of indexes to find the base. 'x[1][2] = v' and
            // 'o.p[1..2] = v' pass, while 'f()[1] = v' is a compile error.
            int e = target;
            if (kindOf(e) == MooNodeKind::Range)
                e = s.nodes[std::size_t(e)].firstKid;
            while (kindOf(e) == MooNodeKind::Index)
                e = s.nodes[std::size_t(e)].firstKid;
            const MooNodeKind base = kindOf(e);
            if (base != MooNodeKind::Variable && base != MooNodeKind::Property && base != MooNodeKind::SystemProperty)
                compileError(MooProblemKind::Compile, s.RangeOf(target),
                             QStringLiteral("Illegal expression on left side of assignment."), lookahead);
        }
        return make(MooNodeKind::Assign, op, start, {target, value});
    }

    // "{a, @b} = x": a list as the target scatters, when its elements are variables.
    void toScatter(int list, int lookahead)
    {
        // The List node is relabelled in place, keeping its kids. An '@' splice of a variable
        // becomes a rest target; any other kind of element is reported once, which ends the check
        // and skips vetScatter.
        MooNode& n = s.nodes[std::size_t(list)];
        n.kind = MooNodeKind::Scatter;
        if (n.kidCount == 0) {
            compileError(MooProblemKind::Compile, s.RangeOf(list),
                         QStringLiteral("Empty list in scattering assignment."), lookahead);
            return;
        }
        for (int k = n.firstKid; k >= 0; k = s.nodes[std::size_t(k)].nextSibling) {
            MooNode& item = s.nodes[std::size_t(k)];
            if (item.kind == MooNodeKind::Splice && kindOf(item.firstKid) == MooNodeKind::Variable) {
                item.kind = MooNodeKind::ScatterRest;
            } else if (item.kind != MooNodeKind::Variable) {
                compileError(MooProblemKind::Compile, s.RangeOf(k),
                             QStringLiteral("Scattering assignment targets must be simple variables."), lookahead);
                return;
            }
        }
        vetScatter(list, lookahead);
    }

    void vetScatter(int scatter, int lookahead)
    {
        int rests = 0, count = 0;
        for (int k = s.nodes[std::size_t(scatter)].firstKid; k >= 0; k = s.nodes[std::size_t(k)].nextSibling) {
            ++count;
            // The message comes at the second rest target only, so three '@' targets still give
            // one error.
            if (kindOf(k) == MooNodeKind::ScatterRest && ++rests == 2)
                compileError(MooProblemKind::Compile, s.RangeOf(k),
                             QStringLiteral("More than one `@' target in scattering assignment."), lookahead);
        }
        // The 255 counts every target, rest targets included.
        if (count > 255)
            compileError(MooProblemKind::Compile, s.RangeOf(scatter),
                         QStringLiteral("Too many targets in scattering assignment."), lookahead);
    }

    int unary()
    {
        const Tok t = tok();
        // The operand is read by unary() rather than expression(), so a unary operator binds
        // tighter than every binary one: '-a ^ b' is (-a) ^ b. '~' is an operator only in the
        // ToastStunt dialect.
        if (t == TMinus || t == TBang || (toast && t == TTilde)) {
            const Deeper level(*this);
            const int op = pos++;
            const int operand = unary();
            return make(t == TMinus ? MooNodeKind::Negate : t == TBang ? MooNodeKind::Not : MooNodeKind::Complement,
                        op, op, {operand});
        }
        return postfix();
    }

    // The name after ".", ":" or "$": a plain name, or for "." and ":" an expression in parentheses.
    int memberName(const char* after, bool mayBeExpression)
    {
        const Tok t = tok();
        if (t == TName) {
            const int n = make(MooNodeKind::Name, pos, pos);
            ++pos;
            close(n);
            return n;
        }
        if (mayBeExpression && t == TLParen) {
            const int open = pos++;
            const int e = expression(1);
            expectCloser(TRParen, open, "')'");
            return e;
        }
        // An error name or keyword after '.' or ':' is an error. Where an expression is allowed,
        // the message shows the word as a string in parentheses.
        if (t >= TErrName && t <= TContinue && t != TName) {
            syntaxAt(MooProblemKind::InvalidName, tokenRange(pos),
                     mayBeExpression
                         ? QStringLiteral("%1 is a keyword: after '%2' write (\"%3\")")
                               .arg(describe(pos), QLatin1String(after), s.tokens.at(pos).text)
                         : QStringLiteral("%1 is a keyword, not a name after '%2'").arg(describe(pos),
                                                                                         QLatin1String(after)));
            throw Abandon{};
        }
        fail(QStringLiteral("A name expected after '%1', found %2").arg(QLatin1String(after), describe(pos)));
    }

    int postfix()
    {
        const int start = pos;
        int e = primary();
        for (int chain = 1;; ++chain) {
            const Tok t = tok();
            if (t != TDot && t != TColon && t != TLBrack)
                return e;
            const Deeper longer(*this, chain);
            const int op = pos++;
            if (t == TDot) {
                int name;
                // In the ToastStunt dialect, '.:' after an operand names a waif property and takes
                // only a plain name.
                if (toast && tok() == TColon) {
                    ++pos;
                    if (tok() != TName)
                        fail(QStringLiteral("A name expected after '.:', found %1").arg(describe(pos)));
                    name = make(MooNodeKind::WaifName, pos, pos);
                    ++pos;
                    close(name);
                } else {
                    name = memberName(".", true);
                }
                e = make(MooNodeKind::Property, op, start, {e, name});
            } else if (t == TColon) {
                const int name = memberName(":", true);
                // A verb call must have its argument list; 'obj:name' alone fails here.
                if (tok() != TLParen)
                    fail(QStringLiteral("'(' expected after the verb's name, found %1").arg(describe(pos)));
                const int open = pos++;
                const int args = make(MooNodeKind::Arguments, -1, open);
                arguments(args, TRParen);
                expectCloser(TRParen, open, "')'");
                close(args);
                e = make(MooNodeKind::VerbCall, op, start, {e, name, args});
            } else {
                // dollars counts the open brackets, so a '$' (or a '^' in ToastStunt) inside them
                // stands for a position in the indexed value. It is lowered before expectCloser,
                // so the closer is read outside that context.
                ++dollars;
                const int from = expression(1);
                if (tok() == TDotDot) {
                    ++pos;
                    const int to = expression(1);
                    --dollars;
                    expectCloser(TRBrack, op, "']'");
                    e = make(MooNodeKind::Range, op, start, {e, from, to});
                } else {
                    --dollars;
                    expectCloser(TRBrack, op, "']'");
                    e = make(MooNodeKind::Index, op, start, {e, from});
                }
            }
        }
    }

    // Expressions and "@" splices up to closer (not taken).
    void arguments(int into, Tok closer)
    {
        // The list is empty only when the closer comes first. Each element is an expression or an
        // '@' splice, and the loop stops at the first token after an element that is not ','.
        // 'f(1,)' fails at ')', and the caller checks the closer.
        if (tok() == closer)
            return;
        for (;;) {
            if (tok() == TAt) {
                const int at = pos++;
                const int e = expression(1);
                add(into, make(MooNodeKind::Splice, at, at, {e}));
            } else {
                add(into, expression(1));
            }
            if (tok() != TComma)
                return;
            ++pos;
        }
    }

    int literal(MooNodeKind kind)
    {
        // A one-token node, made, consumed and closed, so its first and last both name that token.
        const int n = make(kind, pos, pos);
        ++pos;
        close(n);
        return n;
    }

    int primary()
    {
        const int start = pos;
        switch (tok()) {
        case TInt:
            return literal(MooNodeKind::Integer);
        case TFloat: {
            const int n = literal(MooNodeKind::Float);
            // The text goes through strtod, where overflow gives infinity; '1e999', for example,
            // is reported as a compile error.
            if (!std::isfinite(s.FloatValue(n)))
                compileError(MooProblemKind::Compile, tokenRange(start),
                             QStringLiteral("Floating-point literal out of range"), start);
            return n;
        }
        case TStr:
            return literal(MooNodeKind::String);
        case TObj:
            return literal(MooNodeKind::Object);
        case TErrName:
            return literal(MooNodeKind::ErrorValue);
        case TName: {
            // A name followed at once by '(' is a built-in call; any other name is a variable.
            if (tokAt(pos + 1) != TLParen)
                return literal(MooNodeKind::Variable);
            const int name = pos;
            const int open = pos + 1;
            pos += 2;
            const int args = make(MooNodeKind::Arguments, -1, open);
            arguments(args, TRParen);
            expectCloser(TRParen, open, "')'");
            close(args);
            const int call = make(MooNodeKind::BuiltinCall, name, name, {args});
            // The name is looked up in the dialect's built-ins once the whole call has been read,
            // and the error's server token is the last token of the call.
            if (!builtins.Find(s.tokens.at(name).text))
                compileError(MooProblemKind::UnknownBuiltin, tokenRange(name),
                             QStringLiteral("Unknown built-in function: %1").arg(s.tokens.at(name).text), pos - 1);
            return call;
        }
        case TDollar: {
            ++pos;
            if (tok() == TName) {
                const int name = make(MooNodeKind::Name, pos, pos);
                ++pos;
                close(name);
                // '$name' alone is a property of the system object, and '$name(...)' calls its
                // verb.
                if (tok() != TLParen)
                    return make(MooNodeKind::SystemProperty, start, start, {name});
                const int open = pos++;
                const int args = make(MooNodeKind::Arguments, -1, open);
                arguments(args, TRParen);
                expectCloser(TRParen, open, "')'");
                close(args);
                return make(MooNodeKind::SystemVerbCall, start, start, {name, args});
            }
            // A bare '$' stands for the length inside brackets, as in 'x[2..$]'. Elsewhere it is a
            // compile error whose server token is the one after it.
            const int n = make(MooNodeKind::Length, start, start);
            if (dollars == 0)
                compileError(MooProblemKind::Compile, tokenRange(start),
                             QStringLiteral("Illegal context for `$' expression."), pos);
            return n;
        }
        case TCaret:
            if (toast) {
                const int n = literal(MooNodeKind::First);
                // Like '$', a bare '^' is allowed only inside brackets, but its error is reported
                // at the '^' itself.
                if (dollars == 0)
                    compileError(MooProblemKind::Compile, tokenRange(start),
                                 QStringLiteral("Illegal context for `^' expression."), start);
                return n;
            }
            break;
        case TLParen: {
            ++pos;
            const int e = expression(1);
            expectCloser(TRParen, start, "')'");
            return e;
        }
        case TLBrace:
            return listOrScatter();
        case TLBrack:
            // In the ToastStunt dialect, '[' where an operand starts opens a map; otherwise it
            // falls through to the error below.
            if (toast)
                return map();
            break;
        case TBacktick:
            return catchExpression();
        default:
            break;
        }
        if (tok() == TEnd)
            fail(QStringLiteral("The code ends where an expression should follow"));
        fail(QStringLiteral("An expression expected, found %1").arg(describe(pos)));
    }

    int listOrScatter()
    {
        const int open = pos++;
        const int list = make(MooNodeKind::List, -1, open);
        // '{}' is an empty list, never a scatter.
        if (tok() == TRBrace) {
            ++pos;
            close(list);
            return list;
        }
        // Elements first; from the first "?" target on, a scattering assignment.
        bool scatter = false;
        bool convertible = true;
        int scatterCheck = -1; // the token the server checks the elements before the first "?" at
        for (;;) {
            if (tok() == TQuestion) {
                const int q = pos++;
                if (tok() != TName)
                    fail(QStringLiteral("A variable expected after '?', found %1").arg(describe(pos)));
                const int var = make(MooNodeKind::Variable, pos, pos);
                ++pos;
                close(var);
                int fallback = -1;
                if (tok() == TAssign) {
                    ++pos;
                    // The default may itself be any expression, and is read until ',' or '}'.
                    fallback = expression(kAssignLevel);
                }
                add(list, make(MooNodeKind::ScatterOptional, q, q, {var, fallback}));
                if (!scatter) {
                    scatter = true;
                    // The server checks the elements before the first '?' target when it reads the
                    // token after that target, so this position is where their errors are
                    // reported.
                    scatterCheck = pos;
                }
            } else if (tok() == TAt) {
                const int at = pos++;
                // Before any '?' target, '@' splices an arbitrary expression; after one, it must
                // name a variable.
                if (scatter) {
                    if (tok() != TName)
                        fail(QStringLiteral("A variable expected after '@', found %1").arg(describe(pos)));
                    const int var = make(MooNodeKind::Variable, pos, pos);
                    ++pos;
                    close(var);
                    add(list, make(MooNodeKind::ScatterRest, at, at, {var}));
                } else {
                    const int e = expression(1);
                    add(list, make(MooNodeKind::Splice, at, at, {e}));
                }
            } else if (scatter) {
                if (tok() != TName)
                    fail(QStringLiteral("A variable expected in a scattering assignment, found %1").arg(describe(pos)));
                add(list, literal(MooNodeKind::Variable));
            } else {
                add(list, expression(1));
            }
            if (tok() != TComma)
                break;
            ++pos;
        }
        expectCloser(TRBrace, open, "'}'");
        close(list);
        if (!scatter)
            return list;

        // The elements before the first '?' were read as expressions and are now turned into
        // targets. The scan stops at the first optional target or at the first element that cannot
        // be a target.
        MooNode& n = s.nodes[std::size_t(list)];
        n.kind = MooNodeKind::Scatter;
        for (int k = n.firstKid; k >= 0 && convertible; k = s.nodes[std::size_t(k)].nextSibling) {
            MooNode& item = s.nodes[std::size_t(k)];
            if (item.kind == MooNodeKind::ScatterOptional)
                break;
            if (item.kind == MooNodeKind::Splice && kindOf(item.firstKid) == MooNodeKind::Variable) {
                item.kind = MooNodeKind::ScatterRest;
            } else if (item.kind != MooNodeKind::Variable) {
                compileError(MooProblemKind::Compile, s.RangeOf(k),
                             QStringLiteral("Scattering assignment targets must be simple variables."), scatterCheck);
                convertible = false;
            }
        }
        // A list with '?' targets can only be the left side of '=', so the whole assignment is
        // read here, and the caller receives an Assign node.
        if (tok() != TAssign)
            fail(QStringLiteral("'=' expected after a scattering target list with '?', found %1").arg(describe(pos)));
        const int op = pos++;
        const int value = expression(kAssignLevel);
        // The count and '@' checks wait until the value has been read, since they are reported at
        // the token after it.
        vetScatter(list, pos);
        return make(MooNodeKind::Assign, op, open, {list, value});
    }

    int map()
    {
        const int open = pos++;
        const int m = make(MooNodeKind::Map, -1, open);
        // Keys and values are added in turn, so even kid positions hold keys and odd ones values;
        // '[]' is an empty map.
        if (tok() != TRBrack) {
            for (;;) {
                add(m, expression(1));
                expect(TMapArrow, "'->'", QStringLiteral("after a map's key"));
                add(m, expression(1));
                if (tok() != TComma)
                    break;
                ++pos;
            }
        }
        expectCloser(TRBrack, open, "']'");
        close(m);
        return m;
    }

    int catchExpression()
    {
        const int open = pos++;
        const int e = expression(1);
        expect(TBang, "'!'", QStringLiteral("after the expression in `...'"));
        int codes;
        if (tok() == TAny) {
            codes = literal(MooNodeKind::Any);
        } else {
            codes = make(MooNodeKind::Codes, -1, pos);
            // The code list may not be empty: it must hold at least one element before the closing
            // quote or '=>'.
            if (tok() == TQuote || tok() == TArrow)
                fail(QStringLiteral("Error codes or ANY expected after '!', found %1").arg(describe(pos)));
            arguments(codes, TQuote);
            close(codes);
        }
        int fallback = -1;
        // The fallback after '=>' is optional; without one the Catch node has only two kids.
        if (tok() == TArrow) {
            ++pos;
            fallback = expression(1);
        }
        expectCloser(TQuote, open, "\"'\"");
        return make(MooNodeKind::Catch, open, open, {e, codes, fallback});
    }

    struct Loop {
        QString name; // empty: a loop without a name
        bool barrier; // a fork: the loops outside are not reachable
    };

    MooSyntax& s;
    const MooBuiltins& builtins;
    bool toast = false;
    // One code per kept token plus the final TEnd, indexed like tokens.
    std::vector<quint8> codes;
    int kept = 0; // tokens kept so far, while they are prepared
    std::vector<PendingProblem> pending;
    // Index of the first queued problem not yet reported.
    std::size_t nextPending = 0;
    int pos = 0;
    int guessedAt = -1; // where a missing closer was taken as read
    int serverEnd = -1; // the token the server's lexer gave up at, until its syntax error is reported
    int blocks = 0; // open blocks around the statement being read
    // Current nesting as counted by Deeper, refused above kMaxDepth.
    int depth = 0;
    // Open index brackets around the current expression; a bare '$' or '^' is accepted only while
    // it is above zero.
    int dollars = 0;
    bool stopped = false; // the server's parser has stopped: it reports nothing more
    std::vector<Loop> loops;
    // For each ender code, how many open blocks accept it, kept by Opens.
    int open[TOther + 1] = {};
};

MooSyntax MooSyntax::Parse(const QStringList& code, MooDialect dialect, const MooBuiltins* builtins)
{
    MooSyntax s;
    // Any dialect other than ToastStunt is read as LambdaMoo.
    s.dialect = dialect == MooDialect::ToastStunt ? MooDialect::ToastStunt : MooDialect::LambdaMoo;
    s.code = code;
    // Without a list of built-ins, the dialect's default list is used.
    MooReader reader(s, builtins ? *builtins : MooBuiltins::Default(s.dialect));
    reader.Read();
    return s;
}

int MooSyntax::Kid(int n, int i) const
{
    // Walks i siblings from the first kid; the result is -1 when the node has fewer than i + 1
    // kids.
    int k = nodes.at(std::size_t(n)).firstKid;
    while (k >= 0 && i-- > 0)
        k = nodes.at(std::size_t(k)).nextSibling;
    return k;
}

QList<int> MooSyntax::Kids(int n) const
{
    QList<int> out;
    out.reserve(nodes.at(std::size_t(n)).kidCount);
    for (int k = nodes.at(std::size_t(n)).firstKid; k >= 0; k = nodes.at(std::size_t(k)).nextSibling)
        out << k;
    return out;
}

MooRange MooSyntax::TokenRange(int token) const
{
    // Any index outside the tokens gives an empty default range.
    if (token < 0 || token >= tokens.size())
        return {};
    const MooToken& t = tokens.at(token);
    return {t.line, t.start, t.endLine, t.end};
}

MooRange MooSyntax::RangeOf(int n) const
{
    const MooNode& node = nodes.at(std::size_t(n));
    // A node closed before reading any token has last below first. Its range collapses to the
    // start of its first token, or of the last token when first lies past the end; with no tokens
    // at all it is a default range.
    if (node.last < node.first || node.first >= tokens.size()) {
        // Nothing read: where the next token stands.
        const MooRange at = TokenRange(std::min(node.first, int(tokens.size()) - 1));
        return {at.line, at.column, at.line, at.column};
    }
    const MooToken& a = tokens.at(node.first);
    const MooToken& b = tokens.at(std::min(node.last, int(tokens.size()) - 1));
    return {a.line, a.start, b.endLine, b.end};
}

const QString& MooSyntax::TextOf(int n) const
{
    // Nodes made without a token, such as Block, Arguments and Codes, get this static empty
    // string.
    static const QString none;
    const int t = nodes.at(std::size_t(n)).token;
    return t >= 0 && t < tokens.size() ? tokens.at(t).text : none;
}

bool MooSyntax::Compiles() const
{
    // Warnings do not count; any error does, whether syntax or compile.
    for (const MooProblem& p : problems)
        if (p.severity == MooSeverity::Error)
            return false;
    return true;
}

int MooSyntax::ServerLineOf(int token) const
{
    // Any index outside the tokens, including the position just after the last one, gives
    // endServerLine, so errors at the end of the code name the server's last line.
    if (token < 0 || token >= tokens.size())
        return endServerLine;
    return tokens.at(token).line + 1 - lostLines.at(std::size_t(token));
}

qint64 MooSyntax::IntegerValue(int n) const
{
    // The server's reader multiplies and adds in its integer type, wrapping.
    quint64 v = 0;
    // Each character is taken as a decimal digit. In LambdaMoo the value is then cut to 32 bits:
    // '2147483648' becomes -2147483648, while ToastStunt keeps 64 bits.
    for (const QChar c : TextOf(n))
        v = v * 10 + quint64(c.unicode() - u'0');
    return dialect == MooDialect::ToastStunt ? qint64(v) : qint64(qint32(quint32(v)));
}

qint64 MooSyntax::ObjectNumber(int n) const
{
    const QString& text = TextOf(n);
    // '#-5' gives -5: the digits after '#-' are negated in unsigned arithmetic, then narrowed as
    // integers are.
    const bool negative = text.startsWith(QLatin1String("#-"));
    quint64 v = 0;
    for (qsizetype i = negative ? 2 : 1; i < text.size(); ++i)
        v = v * 10 + quint64(text.at(i).unicode() - u'0');
    if (negative)
        v = 0 - v;
    return dialect == MooDialect::ToastStunt ? qint64(v) : qint64(qint32(quint32(v)));
}

double MooSyntax::FloatValue(int n) const
{
    // strtod reads the Latin-1 text; a literal beyond the range of double gives infinity, which
    // primary() reports.
    return std::strtod(TextOf(n).toLatin1().constData(), nullptr);
}

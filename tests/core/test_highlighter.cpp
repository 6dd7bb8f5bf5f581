// The MOO scanner on its own: the tokens of each line, the attributes it hands
// out, its construction and configuration, and its change notification.
#include <QSignalSpy>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "SynHighlighterMooCode.h"

// Lets gtest print a TColor in failure messages as RGB(r, g, b), or as "none" when no color is
// set.
void PrintTo(const TColor& c, std::ostream* os)
{
    if (c.isSet)
        *os << "RGB(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
    else
        *os << "none";
}

namespace {

// One token's text and kind. The == lets whole token vectors compare in a single expectation.
struct Tok {
    QString text;
    TtkTokenKind kind;
    friend bool operator==(const Tok& a, const Tok& b) { return a.text == b.text && a.kind == b.kind; }
};

// The table is indexed by the kind's value, so its order must follow TtkTokenKind. Any value
// outside 0 to 12 prints "?".
const char* kindName(int kind)
{
    static const char* const names[] = {"comment", "identifier", "key", "null",   "number", "preprocessor", "space",
                                        "string",  "symbol",     "verb", "property", "list", "unknown"};
    return kind >= 0 && kind < 13 ? names[kind] : "?";
}

std::string visible(const QString& s)
{
    std::string out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 32 && u < 127) {
            out += char(u);
        } else {
            char buf[12];
            snprintf(buf, sizeof buf, "\\u%04X", unsigned(u));
            out += buf;
        }
    }
    return out;
}

void PrintTo(const Tok& t, std::ostream* os)
{
    *os << '"' << visible(t.text) << "\" " << kindName(t.kind);
}

// Short names keep the token table readable.
constexpr TtkTokenKind COM = tkComment, ID = tkIdentifier, KEY = tkKey, NUL = tkNull, NUM = tkNumber,
                       PRE = tkPreprocessor, SP = tkSpace, STR = tkString, SYM = tkSymbol, VERB = tkVerb,
                       PROP = tkProperty, LIST = tkList, UNK = tkUnknown;

// Builds a QString from an explicit length, so an embedded NUL stays in: U(u"a\0b", 3) has three
// code units, not one.
QString U(const char16_t* s, int n) { return QStringView(s, n).toString(); }

// One scanned line with its expected tokens and endRange. endRange is the range the scanner must
// hold afterwards, rsUnKnown when nothing is left open.
struct Line {
    QString text;
    std::vector<Tok> tokens;
    qintptr endRange = rsUnKnown;
};

// The defaults match ConfigureMooSyn's settings: double-quoted strings, no comment styles and
// single-line strings. Each row states only what differs.
struct ScanCase {
    const char* name;
    std::vector<Line> lines;
    // Differences from the program's configuration.
    TStringDelim delim = sdDoubleQuote;
    TCommentStyles comments = {};
    std::optional<qintptr> startRange = {}; // none: ResetRange, as for a first line
    // When true, a CR inside a string stays in it: "\"ab\rc\"" is one string token instead of
    // three tokens.
    bool multiLine = false;
    // Replaces the identifier characters. With "xyz", "if" scans as the identifiers "i" and "f"
    // and is no longer a keyword.
    std::optional<QString> identChars = {};
};

// Scans one line the way an editor does; checks on the way that the tokens
// cover the line without gaps and that the scan ends just after the terminator.
std::vector<Tok> scanLine(TSynMooCodeSyn& syn, const QString& text)
{
    std::vector<Tok> tokens;
    syn.SetLine(text, 0);
    int expectedStart = 0;
    QString joined;
    while (!syn.GetEol()) {
        EXPECT_EQ(syn.GetTokenPos(), expectedStart);
        EXPECT_GT(syn.GetRun(), syn.GetTokenPos());
        EXPECT_EQ(syn.GetTokenKind(), int(syn.GetTokenID()));
        tokens.push_back({syn.GetToken(), syn.GetTokenID()});
        joined += syn.GetToken();
        expectedStart = syn.GetRun();
        syn.Next();
    }
    // At end of line the scanner stands on a null token at the line's length, with its run one
    // past it.
    EXPECT_EQ(syn.GetTokenID(), tkNull);
    EXPECT_EQ(syn.GetTokenPos(), text.size());
    EXPECT_EQ(syn.GetRun(), text.size() + 1);
    EXPECT_EQ(syn.GetToken(), QString());
    // Joining the token texts must rebuild the line exactly, including NULs, CRs and surrogates.
    EXPECT_EQ(joined, text);
    return tokens;
}

const std::vector<ScanCase>& scanCases()
{
    // Built once and kept for the process. In the program's settings "return", "in", "fork",
    // "endfork", "finally" and "any" are identifiers, not keywords. "==" is two unknown tokens and
    // "1e-5" splits at the minus. After "$" only hex digits join, so "$abc" is one number but
    // "$player" splits after "$". A string cut by the line end leaves no range, so the next line
    // scans as code.
    static const std::vector<ScanCase> cases = {
        // The program's configuration: double-quoted strings, no comments.
        {";player:tell(\"***finished***\")",
         {{";player:tell(\"***finished***\")",
           {{";", SYM}, {"player", ID}, {":tell", VERB}, {"(", SYM}, {"\"***finished***\"", STR}, {")", UNK}}}}},
        {"@program #12:foo",
         {{"@program #12:foo", {{"@", UNK}, {"program", ID}, {" ", SP}, {"#12", PRE}, {":foo", VERB}}}}},
        {"if (x == #-1)",
         {{"if (x == #-1)",
           {{"if", KEY}, {" ", SP}, {"(", SYM}, {"x", ID}, {" ", SP}, {"=", UNK}, {"=", UNK}, {" ", SP},
            {"#", PRE}, {"-", UNK}, {"1", NUM}, {")", UNK}}}}},
        {"EndWhile IF", {{"EndWhile IF", {{"EndWhile", KEY}, {" ", SP}, {"IF", KEY}}}}},
        {"return $player;",
         {{"return $player;", {{"return", ID}, {" ", SP}, {"$", NUM}, {"player", ID}, {";", SYM}}}}},
        {"x = $abc;", {{"x = $abc;", {{"x", ID}, {" ", SP}, {"=", UNK}, {" ", SP}, {"$abc", NUM}, {";", SYM}}}}},
        {"z = 0x1F + 12e3 + 1e-5;",
         {{"z = 0x1F + 12e3 + 1e-5;",
           {{"z", ID}, {" ", SP}, {"=", UNK}, {" ", SP}, {"0x1F", NUM}, {" ", SP}, {"+", UNK}, {" ", SP},
            {"12e3", NUM}, {" ", SP}, {"+", UNK}, {" ", SP}, {"1e", NUM}, {"-", UNK}, {"5", NUM}, {";", SYM}}}}},
        {"l = a[1..3];",
         {{"l = a[1..3];",
           {{"l", ID}, {" ", SP}, {"=", UNK}, {" ", SP}, {"a", ID}, {"[", UNK}, {"1", NUM}, {".", PROP},
            {".3", PROP}, {"]", UNK}, {";", SYM}}}}},
        {"this.name = 2.5;",
         {{"this.name = 2.5;",
           {{"this", ID}, {".name", PROP}, {" ", SP}, {"=", UNK}, {" ", SP}, {"2.5", NUM}, {";", SYM}}}}},
        {".", {{".", {{".", PROP}}}}},
        {"x:tell_+y", {{"x:tell_+y", {{"x", ID}, {":tell_+y", VERB}}}}},
        {"// text", {{"// text", {{"/", SYM}, {"/", SYM}, {" ", SP}, {"text", ID}}}}},
        {"y = {1, 2};",
         {{"y = {1, 2};",
           {{"y", ID}, {" ", SP}, {"=", UNK}, {" ", SP}, {"{", LIST}, {"1", NUM}, {",", UNK}, {" ", SP},
            {"2", NUM}, {"}", LIST}, {";", SYM}}}}},

        // Strings.
        {"\"a\\\"b\" x escaped quote",
         {{"\"a\\\"b\" x", {{"\"a\\\"b\"", STR}, {" ", SP}, {"x", ID}}}}},
        {"\"a\\\\\" x escaped backslash",
         {{"\"a\\\\\" x", {{"\"a\\\\\"", STR}, {" ", SP}, {"x", ID}}}}},
        {"s = \"open / next line x",
         {{"s = \"open", {{"s", ID}, {" ", SP}, {"=", UNK}, {" ", SP}, {"\"open", STR}}},
          {"x;", {{"x", ID}, {";", SYM}}}}},
        {"\"\" empty string", {{"\"\"", {{"\"\"", STR}}}}},
        {"\"\"\"abc\"\"\"", {{"\"\"\"abc\"\"\"", {{"\"\"\"abc\"", STR}, {"\"\"", STR}}}}},
        {"\"\"\" alone", {{"\"\"\"", {{"\"\"\"", STR}}}}},
        {"'a' with double quotes", {{"'a'", {{"'", UNK}, {"a", ID}, {"'", UNK}}}}},
        {"'a' \"b\" sdSingleQuote",
         {{"'a' \"b\"", {{"'a'", STR}, {" ", SP}, {"\"", UNK}, {"b", ID}, {"\"", UNK}}}},
         sdSingleQuote},
        {"'a' \"b\" sdSingleAndDoubleQuote",
         {{"'a' \"b\"", {{"'a'", STR}, {" ", SP}, {"\"b\"", STR}}}},
         sdSingleAndDoubleQuote},
        {"\"abc\\ trailing backslash / next line x",
         {{"\"abc\\", {{"\"abc\\", STR}}}, {"x", {{"x", ID}}}}},
        {"\"\\ backslash right after the quote", {{"\"\\", {{"\"\\", STR}}}}},
        {"\\ alone", {{"\\", {{"\\", UNK}}}}},
        {"\"ab\\0cd\" NUL inside a string",
         {{U(u"\"ab\0cd\"", 7), {{"\"ab", STR}, {U(u"\0", 1), NUL}, {"cd", ID}, {"\"", STR}}}}},
        {"\"ab\\r c\" CR ends a one-line string",
         {{"\"ab\rc\"", {{"\"ab\r", STR}, {"c", ID}, {"\"", STR}}}}},
        {"\"ab\\r c\" StringMultiLine", {{"\"ab\rc\"", {{"\"ab\rc\"", STR}}}}, sdDoubleQuote, {}, {}, true},
        {"\"a\\\\r\" escaped CR", {{"\"a\\\r\"", {{"\"a\\\r\"", STR}}}}},

        // Blanks, control characters and line breaks.
        {"\\t  x tab and blanks", {{"\t  x", {{"\t  ", SP}, {"x", ID}}}}},
        {"empty line", {{"", {}}}},
        {"a\\r\\nb", {{"a\r\nb", {{"a", ID}, {"\r\n", SP}, {"b", ID}}}}},
        {"a\\n\\rb", {{"a\n\rb", {{"a", ID}, {"\n", SP}, {"\r", SP}, {"b", ID}}}}},
        {"a \\t\\r", {{"a \t\r", {{"a", ID}, {" \t", SP}, {"\r", SP}}}}},
        {"a\\0b NUL inside a line", {{U(u"a\0b", 3), {{"a", ID}, {U(u"\0", 1), NUL}, {"b", ID}}}}},
        {"a \\0b blank then NUL", {{U(u"a \0b", 4), {{"a", ID}, {U(u" \0", 2), SP}, {"b", ID}}}}},

        // Characters outside the ASCII letters.
        {"caf\\u00E9", {{"caf\u00E9", {{"caf", ID}, {"\u00E9", UNK}}}}},
        {"x + emoji (two code units)",
         {{U(u"x\xD83D\xDE00", 3), {{"x", ID}, {U(u"\xD83D", 1), UNK}, {U(u"\xDE00", 1), UNK}}}}},
        {"U+FEFF x (a byte order mark is an ordinary code unit)",
         {{U(u"\xFEFFx", 2), {{U(u"\xFEFF", 1), UNK}, {"x", ID}}}}},
        {"lone low surrogate", {{U(u"\xDC00x", 2), {{U(u"\xDC00", 1), UNK}, {"x", ID}}}}},
        {"DEL and \\u00A7", {{U(u"\x7F\xA7", 2), {{U(u"\x7F", 1), UNK}, {U(u"\xA7", 1), UNK}}}}},
        {"!%&*?^`|~", {{"!%&*?^`|~", {{"!", UNK}, {"%", UNK}, {"&", UNK}, {"*", UNK}, {"?", UNK},
                                      {"^", UNK}, {"`", UNK}, {"|", UNK}, {"~", UNK}}}}},

        // Keywords and identifiers.
        {"endifx ifs if1 if",
         {{"endifx ifs if1 if",
           {{"endifx", ID}, {" ", SP}, {"ifs", ID}, {" ", SP}, {"if1", ID}, {" ", SP}, {"if", KEY}}}}},
        {"ELSEIF Continue then try except endtry break",
         {{"ELSEIF Continue then try except endtry break",
           {{"ELSEIF", KEY}, {" ", SP}, {"Continue", KEY}, {" ", SP}, {"then", KEY}, {" ", SP}, {"try", KEY},
            {" ", SP}, {"except", KEY}, {" ", SP}, {"endtry", KEY}, {" ", SP}, {"break", KEY}}}}},
        {"else for while endfor endif _x",
         {{"else for while endfor endif _x",
           {{"else", KEY}, {" ", SP}, {"for", KEY}, {" ", SP}, {"while", KEY}, {" ", SP}, {"endfor", KEY},
            {" ", SP}, {"endif", KEY}, {" ", SP}, {"_x", ID}}}}},
        {"return in fork endfork finally any",
         {{"return in fork endfork finally any",
           {{"return", ID}, {" ", SP}, {"in", ID}, {" ", SP}, {"fork", ID}, {" ", SP}, {"endfork", ID},
            {" ", SP}, {"finally", ID}, {" ", SP}, {"any", ID}}}}},
        {"if with IdentifierChars \"xyz\"", {{"if", {{"i", ID}, {"f", ID}}}}, sdDoubleQuote, {}, {}, false,
         QString("xyz")},
        {"abc with NUL an identifier char", {{"abc", {{"abc", ID}}}}, sdDoubleQuote, {}, {}, false,
         U(u"abc\0", 4)},
        {"this.name .x with \".\" an identifier char",
         {{"this.name .x", {{"this.name", ID}, {" ", SP}, {".x", PROP}}}},
         sdDoubleQuote, {}, {}, false, QStringView(cDefaultIdentChars).toString() + "."},

        // Numbers, object numbers, verbs, properties.
        {"0x 0xx", {{"0x 0xx", {{"0x", NUM}, {" ", SP}, {"0x", NUM}, {"x", ID}}}}},
        {"12x3Fg 1X", {{"12x3Fg 1X", {{"12x3F", NUM}, {"g", ID}, {" ", SP}, {"1", NUM}, {"X", ID}}}}},
        {"1.5.2 1e5E 3..", {{"1.5.2 1e5E 3..", {{"1.5.2", NUM}, {" ", SP}, {"1e5E", NUM}, {" ", SP},
                                                {"3", NUM}, {".", PROP}, {".", PROP}}}}},
        {"$ $1fz", {{"$ $1fz", {{"$", NUM}, {" ", SP}, {"$1f", NUM}, {"z", ID}}}}},
        {"##1 #", {{"##1 #", {{"#", PRE}, {"#1", PRE}, {" ", SP}, {"#", PRE}}}}},
        {": . :+x :TELL", {{": . :+x :TELL", {{":", VERB}, {" ", SP}, {".", PROP}, {" ", SP}, {":+x", VERB},
                                               {" ", SP}, {":TELL", VERB}}}}},
        {".Name+1 :x.y", {{".Name+1 :x.y", {{".Name", PROP}, {"+", UNK}, {"1", NUM}, {" ", SP}, {":x", VERB},
                                            {".y", PROP}}}}},

        // Comment styles, off in the program.
        {"(* x *) with no comment styles",
         {{"(* x *)", {{"(", SYM}, {"*", UNK}, {" ", SP}, {"x", ID}, {" ", SP}, {"*", UNK}, {")", UNK}}}}},
        {"ansi: (* c *) x",
         {{"(* c *) x", {{"(* c *)", COM}, {" ", SP}, {"x", ID}}}},
         sdDoubleQuote, {csAnsiStyle}},
        {"ansi: (.x (x", {{"(.x (x", {{"(.", SYM}, {"x", ID}, {" ", SP}, {"(", SYM}, {"x", ID}}}},
         sdDoubleQuote, {csAnsiStyle}},
        {"ansi: (*) stays open", {{"(*)", {{"(*)", COM}}, rsAnsi}}, sdDoubleQuote, {csAnsiStyle}},
        {"ansi: a (* b / (empty) / c *) d",
         {{"a (* b", {{"a", ID}, {" ", SP}, {"(* b", COM}}, rsAnsi},
          {"", {}, rsAnsi},
          {"c *) d", {{"c *)", COM}, {" ", SP}, {"d", ID}}}},
         sdDoubleQuote, {csAnsiStyle}},
        {"ansi: (* a\\r\\nb *) c",
         {{"(* a\r\nb *) c", {{"(* a", COM}, {"\r\n", SP}, {"b *)", COM}, {" ", SP}, {"c", ID}}}},
         sdDoubleQuote, {csAnsiStyle}},
        {"ansi: rsAnsi line ending in *",
         {{"a *", {{"a *", COM}}, rsAnsi}},
         sdDoubleQuote, {csAnsiStyle}, rsAnsi},
        {"C: x/* c */y",
         {{"x/* c */y", {{"x", ID}, {"/* c */", COM}, {"y", ID}}}},
         sdDoubleQuote, {csCStyle}},
        {"C: /* open / still */ z",
         {{"/* open", {{"/* open", COM}}, rsCStyle}, {"still */ z", {{"still */", COM}, {" ", SP}, {"z", ID}}}},
         sdDoubleQuote, {csCStyle}},
        {"C: a/b /", {{"a/b /", {{"a", ID}, {"/", SYM}, {"b", ID}, {" ", SP}, {"/", SYM}}}},
         sdDoubleQuote, {csCStyle, csCPPStyle}},
        {"C off, C++ on: /* x", {{"/* x", {{"/", SYM}, {"*", UNK}, {" ", SP}, {"x", ID}}}},
         sdDoubleQuote, {csCPPStyle}},
        {"C++: x // rest", {{"x // rest", {{"x", ID}, {" ", SP}, {"// rest", COM}}}},
         sdDoubleQuote, {csCPPStyle}},
        {"C++: // a\\r\\nb", {{"// a\r\nb", {{"// a", COM}, {"\r\n", SP}, {"b", ID}}}},
         sdDoubleQuote, {csCPPStyle}},
        {"asm: x ; rest", {{"x ; rest", {{"x", ID}, {" ", SP}, {"; rest", COM}}}},
         sdDoubleQuote, {csAsmStyle}},
        {"bas: ;", {{";", {{";", COM}}}}, sdDoubleQuote, {csBasStyle}},
        {"asm after rsANil sets rsUnKnown", {{"x;", {{"x", ID}, {";", COM}}, rsUnKnown}},
         sdDoubleQuote, {csAsmStyle}, rsANil},
        {"rsPasStyle: note } {1}",
         {{"note } {1}", {{"note }", COM}, {" ", SP}, {"{", LIST}, {"1", NUM}, {"}", LIST}}}},
         sdDoubleQuote, {}, rsPasStyle},
        {"rsPasStyle: still open", {{"still open", {{"still open", COM}}, rsPasStyle}}, sdDoubleQuote, {},
         rsPasStyle},
        {"csPasStyle: {x}", {{"{x}", {{"{", LIST}, {"x", ID}, {"}", LIST}}}}, sdDoubleQuote, {csPasStyle}},
        {"rsCStyle: a \\0 b */ c", {{U(u"a \0 b */ c", 10), {{U(u"a \0 b */", 8), COM}, {" ", SP}, {"c", ID}}}},
         sdDoubleQuote, {}, rsCStyle},
        {"C: /* a \\0 b */", {{U(u"/* a \0 b */", 11), {{"/* a ", COM}, {U(u"\0", 1), NUL}, {" b */", COM}}}},
         sdDoubleQuote, {csCStyle}},

        // Range values the scanner does not know read as ordinary code.
        {"range rsANil stays", {{"x", {{"x", ID}}, rsANil}}, sdDoubleQuote, {}, rsANil},
        {"range 99", {{"(* x", {{"(", SYM}, {"*", UNK}, {" ", SP}, {"x", ID}}}}, sdDoubleQuote, {}, 99},
        {"range -7", {{"x", {{"x", ID}}}}, sdDoubleQuote, {}, -7},
    };
    return cases;
}

// Each row gets a fresh scanner with the program's settings, and then the row's overrides.
TEST(MooScanner, TokensOfEachLine)
{
    for (const ScanCase& row : scanCases()) {
        SCOPED_TRACE(row.name);
        TSynMooCodeSyn syn;
        ConfigureMooSyn(syn);
        syn.SetStringDelim(row.delim);
        syn.SetComments(row.comments);
        syn.SetStringMultiLine(row.multiLine);
        if (row.identChars)
            syn.SetIdentifierChars(*row.identChars);

        // Without startRange the first line starts from ResetRange, as an editor does for a
        // document's first line.
        if (row.startRange)
            syn.SetRange(*row.startRange);
        else
            syn.ResetRange();
        for (size_t i = 0; i < row.lines.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i) + ": " + visible(row.lines[i].text));
            // Read before ResetRange so the value survives the reset. An unfinished "(* b" leaves
            // rsAnsi, and the following empty line hands it on unchanged.
            const qintptr carried = syn.GetRange();
            // The range travels through the editor, not inside the scanner.
            syn.ResetRange();
            syn.SetRange(carried);
            EXPECT_EQ(scanLine(syn, row.lines[i].text), row.lines[i].tokens);
            EXPECT_EQ(syn.GetRange(), row.lines[i].endRange);
        }
    }
}

// The line holds at least one token of every kind but null. "@" is the unknown token, "// c" is a
// comment because C++ style is switched on, and the blanks give the space kind.
TEST(MooScanner, AttributeOfEachTokenKind)
{
    TSynMooCodeSyn syn;
    ConfigureMooSyn(syn);
    syn.SetComments({csCPPStyle});
    const QString line = "x if 1 #1 \"s\" ; :v .p { @ // c";

    std::vector<TSynHighlighterAttributes*> handed;
    // The handler is called on each GetTokenAttribute with the attribute about to be returned. The
    // background it sets shows that the caller receives that same, changed object.
    syn.SetOnGetTokenAttribute([&](TSynHighlighterAttributes* a) {
        handed.push_back(a);
        // The handler may restyle what it is given; the caller still gets that object.
        if (a)
            a->SetBackground(TColor::Rgb(1, 2, 3));
    });

    std::map<int, TSynHighlighterAttributes*> byKind;
    syn.SetLine(line, 0);
    while (!syn.GetEol()) {
        TSynHighlighterAttributes* a = syn.GetTokenAttribute();
        ASSERT_FALSE(handed.empty());
        EXPECT_EQ(handed.back(), a);
        ASSERT_NE(a, nullptr) << "kind " << kindName(syn.GetTokenKind());
        EXPECT_EQ(a->Background(), TColor::Rgb(1, 2, 3));
        // emplace keeps the first attribute seen for a kind. Every later token of that kind, such
        // as the many blanks, must bring the same pointer.
        auto [it, fresh] = byKind.emplace(syn.GetTokenKind(), a);
        EXPECT_EQ(it->second, a) << "kind " << kindName(syn.GetTokenKind()) << " changed attribute";
        syn.Next();
    }
    ASSERT_EQ(syn.GetTokenID(), tkNull);
    // At the end of the line the attribute is null, and the handler is still called, with null.
    const size_t before = handed.size();
    EXPECT_EQ(syn.GetTokenAttribute(), nullptr);
    ASSERT_EQ(handed.size(), before + 1);
    EXPECT_EQ(handed.back(), nullptr);

    struct Expected {
        TtkTokenKind kind;
        QString name;
        TColor fg;
        TFontStyles style;
    };
    // Unknown tokens share the Symbol attribute. Verb, property and list tokens have their own
    // named attributes that are not among the registered ones.
    const Expected expected[] = {
        {tkComment, "Comment", clNone, {fsItalic}},
        {tkIdentifier, "Identifier", clNone, {}},
        {tkKey, "ReservedWord", TColor::Rgb(0, 255, 255), {fsBold}},
        {tkNumber, "Number", clNone, {}},
        {tkPreprocessor, "Preprocessor", TColor::Rgb(250, 128, 114), {}},
        {tkSpace, "Space", clNone, {}},
        {tkString, "String", TColor::Rgb(255, 255, 0), {}},
        {tkSymbol, "Symbol", TColor::Rgb(245, 245, 220), {fsBold}},
        {tkVerb, "Verb", TColor::Rgb(255, 0, 255), {}},
        {tkProperty, "Property", TColor::Rgb(124, 252, 0), {}},
        {tkList, "List", TColor::Rgb(0, 255, 255), {fsBold}},
        {tkUnknown, "Symbol", TColor::Rgb(245, 245, 220), {fsBold}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(kindName(e.kind));
        ASSERT_EQ(byKind.count(e.kind), 1u) << "line lacks this kind";
        const TSynHighlighterAttributes* a = byKind[e.kind];
        EXPECT_EQ(a->Name(), e.name);
        EXPECT_EQ(a->Foreground(), e.fg);
        EXPECT_EQ(a->Style(), e.style);
    }
    EXPECT_EQ(byKind[tkComment], syn.CommentAttri());
    EXPECT_EQ(byKind[tkIdentifier], syn.IdentifierAttri());
    EXPECT_EQ(byKind[tkKey], syn.KeyAttri());
    EXPECT_EQ(byKind[tkNumber], syn.NumberAttri());
    EXPECT_EQ(byKind[tkPreprocessor], syn.PreprocessorAttri());
    EXPECT_EQ(byKind[tkSpace], syn.SpaceAttri());
    EXPECT_EQ(byKind[tkString], syn.StringAttri());
    EXPECT_EQ(byKind[tkSymbol], syn.SymbolAttri());
    EXPECT_EQ(byKind[tkUnknown], syn.SymbolAttri());
    for (TtkTokenKind k : {tkVerb, tkProperty, tkList})
        EXPECT_FALSE(syn.Attributes().contains(byKind[k])) << kindName(k) << " must not be registered";
}

// Indices 0 to 5 give comment, identifier, key, string, space and symbol. Every other index,
// including 6, 7, negatives and the int extremes, gives null, so number and preprocessor have no
// default index.
TEST(MooScanner, DefaultAttributeIndices)
{
    TSynMooCodeSyn syn;
    const struct {
        int index;
        TSynHighlighterAttributes* expected;
    } rows[] = {
        {0, syn.CommentAttri()}, {1, syn.IdentifierAttri()}, {2, syn.KeyAttri()},  {3, syn.StringAttri()},
        {4, syn.SpaceAttri()},   {5, syn.SymbolAttri()},     {6, nullptr},         {7, nullptr},
        {-1, nullptr},           {INT_MIN, nullptr},         {INT_MAX, nullptr},
    };
    for (const auto& row : rows)
        EXPECT_EQ(syn.GetDefaultAttribute(row.index), row.expected) << "index " << row.index;
}

// Letters, digits and "_" never break a word, and neither do 0x7F, 0xA8 and 0xE9. 0xA7, 0xB0,
// 0xB4, "$" and the double quote do break one.
TEST(MooScanner, WordBreaksKeywordsAndQuotes)
{
    TSynMooCodeSyn syn;
    const struct {
        char16_t c;
        bool breaks;
    } breaks[] = {
        {u'a', false}, {u'Z', false}, {u'0', false}, {u'9', false}, {u'_', false}, {u' ', true},
        {u'\t', true}, {0, true},     {u':', true},  {u'.', true},  {u'#', true},  {u'!', true},
        {u'/', true},  {u'@', true},  {u'[', true},  {u'^', true},  {u'`', true},  {u'{', true},
        {u'~', true},  {0x7F, false}, {0xA7, true},  {0xB0, true},  {0xB4, true},  {0xA8, false},
        {0xE9, false}, {u'$', true},  {u'"', true},
    };
    for (const auto& row : breaks)
        EXPECT_EQ(syn.IsWordBreakChar(QChar(row.c)), row.breaks) << "U+" << std::hex << unsigned(row.c);

    // Adding "." and "#" to the identifier characters stops them breaking words.
    // IsIdentifierCharsStored is true only while the set differs from the default.
    syn.SetIdentifierChars(QStringView(cDefaultIdentChars).toString() + ".#");
    EXPECT_FALSE(syn.IsWordBreakChar(QChar(u'.')));
    EXPECT_FALSE(syn.IsWordBreakChar(QChar(u'#')));
    EXPECT_TRUE(syn.IsWordBreakChar(QChar(u':')));
    EXPECT_TRUE(syn.IsIdentifierCharsStored());
    syn.SetIdentifierChars(QStringView(cDefaultIdentChars).toString());
    EXPECT_FALSE(syn.IsIdentifierCharsStored());

    const struct {
        const char* word;
        bool keyword;
    } words[] = {
        {"if", true},      {"If", true},        {"IF", true},     {"elseif", true}, {"ELSEIF", true},
        {"continue", true}, {"endwhile", true},  {"break", true},  {"while", true},  {"return", false},
        {"endifx", false},  {"ifs", false},      {"", false},     {"i", false},     {"zzz", false},
        {"aaa", false},     {"endfork", false},  {"finally", false},
    };
    // Keywords match whole words in any case. "endifx", "ifs", the empty word and "return" are not
    // keywords.
    for (const auto& row : words)
        EXPECT_EQ(syn.IsKeyword(row.word), row.keyword) << row.word;

    const struct {
        TStringDelim delim;
        bool apostrophe, quote;
    } delims[] = {
        {sdSingleQuote, true, false},
        {sdDoubleQuote, false, true},
        {sdSingleAndDoubleQuote, true, true},
    };
    // The backquote is never a string delimiter, whichever setting is active.
    for (const auto& row : delims) {
        syn.SetStringDelim(row.delim);
        EXPECT_EQ(syn.IsStringDelim(QChar(u'\'')), row.apostrophe) << row.delim;
        EXPECT_EQ(syn.IsStringDelim(QChar(u'"')), row.quote) << row.delim;
        EXPECT_FALSE(syn.IsStringDelim(QChar(u'`'))) << row.delim;
    }
}

// This is the state before ConfigureMooSyn. Eight attributes are registered in a fixed order, with
// no colors; only Comment is italic and ReservedWord bold. Strings use single quotes, comments are
// off, the range starts at rsUnKnown and no attribute handler is set.
TEST(MooScanner, ConstructedState)
{
    TSynMooCodeSyn syn;

    const struct {
        TSynHighlighterAttributes* attribute;
        const char* name;
        const char* friendlyName;
        TColor fg;
        TFontStyles style;
    } registered[] = {
        {syn.CommentAttri(), "Comment", "Comment", clNone, {fsItalic}},
        {syn.IdentifierAttri(), "Identifier", "Identifier", clNone, {}},
        {syn.KeyAttri(), "ReservedWord", "Reserved Word", clNone, {fsBold}},
        {syn.NumberAttri(), "Number", "Number", clNone, {}},
        {syn.SpaceAttri(), "Space", "Space", clNone, {}},
        {syn.StringAttri(), "String", "String", clNone, {}},
        {syn.SymbolAttri(), "Symbol", "Symbol", clNone, {}},
        {syn.PreprocessorAttri(), "Preprocessor", "Preprocessor", clNone, {}},
    };
    ASSERT_EQ(syn.Attributes().size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(registered[i].name);
        EXPECT_EQ(syn.Attributes().at(i), registered[i].attribute) << "registration order";
        EXPECT_EQ(registered[i].attribute->Name(), registered[i].name);
        EXPECT_EQ(registered[i].attribute->FriendlyName(), registered[i].friendlyName);
        EXPECT_EQ(registered[i].attribute->Foreground(), registered[i].fg);
        EXPECT_EQ(registered[i].attribute->Background(), clNone);
        EXPECT_EQ(registered[i].attribute->Style(), registered[i].style);
    }

    EXPECT_EQ(syn.KeyWords(), QStringList({"break", "continue", "else", "elseif", "endfor", "endif", "endtry",
                                           "endwhile", "except", "for", "if", "then", "try", "while"}));
    EXPECT_EQ(syn.StringDelim(), sdSingleQuote);
    EXPECT_EQ(syn.IdentifierChars(), QStringView(cDefaultIdentChars).toString());
    EXPECT_EQ(syn.IdentifierChars().size(), 63);
    EXPECT_TRUE(syn.Comments().IsEmpty());
    EXPECT_FALSE(syn.DetectPreprocessor());
    EXPECT_FALSE(syn.StringMultiLine());
    EXPECT_FALSE(bool(syn.OnGetTokenAttribute()));
    EXPECT_EQ(syn.GetRange(), rsUnKnown);
    EXPECT_EQ(TSynMooCodeSyn::GetLanguageName(), "General");
    EXPECT_EQ(TSynMooCodeSyn::GetFriendlyLanguageName(), "General");

    // The class is registered once, at start-up, not by constructing it.
    const QList<const QMetaObject*> placeable = TSynCustomHighlighter::GetPlaceableHighlighters();
    // Exactly one entry, even though this test has just built an instance.
    EXPECT_EQ(placeable.count(&TSynMooCodeSyn::staticMetaObject), 1);

    // With the constructor's quote setting the apostrophe opens strings.
    syn.SetLine("'it''s' \"x\"", 0);
    std::vector<Tok> tokens;
    while (!syn.GetEol()) {
        tokens.push_back({syn.GetToken(), syn.GetTokenID()});
        syn.Next();
    }
    EXPECT_EQ(tokens, (std::vector<Tok>{{"'it'", STR}, {"'s'", STR}, {" ", SP}, {"\"", UNK}, {"x", ID},
                                        {"\"", UNK}}));
}

// ConfigureMooSyn colors the string, key, preprocessor and symbol attributes and makes key and
// symbol bold. It switches strings to double quotes and turns DetectPreprocessor on. Comments stay
// off, and backgrounds plus the other foregrounds stay unset.
TEST(MooScanner, ProgramConfiguration)
{
    TSynMooCodeSyn syn;
    ConfigureMooSyn(syn);
    EXPECT_EQ(syn.StringAttri()->Foreground(), TColor::Rgb(255, 255, 0));
    EXPECT_EQ(syn.KeyAttri()->Foreground(), TColor::Rgb(0, 255, 255));
    EXPECT_EQ(syn.KeyAttri()->Style(), TFontStyles({fsBold}));
    EXPECT_EQ(syn.PreprocessorAttri()->Foreground(), TColor::Rgb(250, 128, 114));
    EXPECT_EQ(syn.SymbolAttri()->Foreground(), TColor::Rgb(245, 245, 220));
    EXPECT_EQ(syn.SymbolAttri()->Style(), TFontStyles({fsBold}));
    EXPECT_EQ(syn.StringDelim(), sdDoubleQuote);
    EXPECT_TRUE(syn.DetectPreprocessor());
    EXPECT_TRUE(syn.Comments().IsEmpty());
    EXPECT_FALSE(syn.StringMultiLine());
    for (TSynHighlighterAttributes* a : syn.Attributes())
        EXPECT_EQ(a->Background(), clNone) << a->Name().toStdString();
    for (TSynHighlighterAttributes* a : {syn.CommentAttri(), syn.IdentifierAttri(), syn.NumberAttri(),
                                         syn.SpaceAttri()})
        EXPECT_EQ(a->Foreground(), clNone) << a->Name().toStdString();
}

// HighlightChanged fires once for each real change to a registered attribute, so setting the same
// value fires nothing and restyling all eight fires eight. Comments and DetectPreprocessor fire
// only when their value differs. StringDelim, IdentifierChars, StringMultiLine and the
// unregistered verb attribute never fire, even when changed.
TEST(MooScanner, ChangesThatAskEditorsToRepaint)
{
    // Reaches the verb attribute through a scan of ":v", whose first token is a verb.
    auto verbAttr = [](TSynMooCodeSyn& syn) {
        syn.SetLine(":v", 0);
        return syn.GetTokenAttribute();
    };
    const struct {
        const char* name;
        std::function<void(TSynMooCodeSyn&)> change;
        int emitted;
    } rows[] = {
        {"keyword foreground", [](TSynMooCodeSyn& s) { s.KeyAttri()->SetForeground(TColor::Rgb(1, 1, 1)); }, 1},
        {"keyword foreground, same value",
         [](TSynMooCodeSyn& s) { s.KeyAttri()->SetForeground(TColor::Rgb(0, 255, 255)); }, 0},
        {"comment background", [](TSynMooCodeSyn& s) { s.CommentAttri()->SetBackground(TColor::Rgb(0, 0, 9)); }, 1},
        {"space style", [](TSynMooCodeSyn& s) { s.SpaceAttri()->SetStyle({fsUnderline, fsStrikeOut}); }, 1},
        {"preprocessor foreground unset",
         [](TSynMooCodeSyn& s) { s.PreprocessorAttri()->SetForeground(clNone); }, 1},
        {"every registered attribute",
         [](TSynMooCodeSyn& s) {
             for (TSynHighlighterAttributes* a : s.Attributes())
                 a->SetBackground(TColor::Rgb(7, 7, 7));
         },
         8},
        {"verb attribute (not registered)",
         [&](TSynMooCodeSyn& s) { verbAttr(s)->SetForeground(TColor::Rgb(1, 1, 1)); }, 0},
        {"Comments", [](TSynMooCodeSyn& s) { s.SetComments({csCStyle}); }, 1},
        {"Comments, same value", [](TSynMooCodeSyn& s) { s.SetComments({}); }, 0},
        {"DetectPreprocessor false", [](TSynMooCodeSyn& s) { s.SetDetectPreprocessor(false); }, 1},
        {"DetectPreprocessor, same value", [](TSynMooCodeSyn& s) { s.SetDetectPreprocessor(true); }, 0},
        {"StringDelim", [](TSynMooCodeSyn& s) { s.SetStringDelim(sdSingleQuote); }, 0},
        {"IdentifierChars", [](TSynMooCodeSyn& s) { s.SetIdentifierChars("abc"); }, 0},
        {"StringMultiLine", [](TSynMooCodeSyn& s) { s.SetStringMultiLine(true); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The spy is attached after ConfigureMooSyn, so changes made while configuring are not
        // counted.
        TSynMooCodeSyn syn;
        ConfigureMooSyn(syn);
        QSignalSpy spy(&syn, &TSynCustomHighlighter::HighlightChanged);
        row.change(syn);
        EXPECT_EQ(spy.count(), row.emitted);
    }
}

} // namespace

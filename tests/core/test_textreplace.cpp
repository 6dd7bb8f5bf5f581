// The replace step of Find and Replace: its three modes, the head line, line
// breaks, no second look at inserted text, and case folding by locale.
#include <QLocale>
#include <gtest/gtest.h>

#include "TextReplace.h"

namespace {

// Ticks ORed into a row; kFirst sets no bit, so on its own it means From caret, case ignored and
// no selection.
enum Flags { kFirst = 0, kAll = 1, kSel = 2, kCase = 4 };

// One case: a text with its caret or selection, the find and replace strings, the ticks, and the
// text, caret and count that Run must return.
struct Row {
    const char* name;
    QString text;
    int selStart;
    int selLength;
    QString find;
    QString repl;
    int flags;
    QString want;
    int wantCaret;
    int wantCount;
};

// Pins the locale to US English so the rows' case folding does not depend on the locale of the
// machine running the tests.
TextReplace Make(const Row& r)
{
    TextReplace t;
    t.text = r.text;
    t.selStart = r.selStart;
    t.selLength = r.selLength;
    t.findText = r.find;
    t.replaceText = r.repl;
    t.replaceAll = r.flags & kAll;
    t.useSelection = r.flags & kSel;
    t.caseSensitive = r.flags & kCase;
    t.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return t;
}

// Each row runs on a fresh TextReplace, so nothing carries over between rows; SCOPED_TRACE names a
// failing row, and EXPECT rather than ASSERT lets the remaining rows still run.
void RunRows(const QList<Row>& rows)
{
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TextReplace::Result got = Make(r).Run();
        EXPECT_EQ(got.text, r.want);
        EXPECT_EQ(got.caret, r.wantCaret);
        EXPECT_EQ(got.replaced, r.wantCount);
    }
}

// Its head line names foo; line two holds a lower-case foo, and line three a Foo that matches only
// when case is ignored.
const QString kVerb = QStringLiteral("@program #12:foo\nfoo();\nx = Foo + 1;\n.");

// Checks that the mode comes from the two ticks alone: From caret with neither, All with
// replaceAll only, and Selection whenever useSelection is set, in either order of setting.
TEST(TextReplace, ModeFollowsTheTicks)
{
    TextReplace t;
    EXPECT_EQ(t.mode(), TextReplace::Mode::FromCaret);
    t.replaceAll = true;
    EXPECT_EQ(t.mode(), TextReplace::Mode::All);
    t.useSelection = true; // Selection wins whatever All says
    EXPECT_EQ(t.mode(), TextReplace::Mode::Selection);
    t.replaceAll = false;
    EXPECT_EQ(t.mode(), TextReplace::Mode::Selection);
}

// The rows expect nothing up to the first line break to change: kVerb gives 2 hits, or 1 with
// kCase. A text with no break is all head line and only gains a final LF. A find text spanning
// that break is never a hit.
TEST(TextReplace, AllModeKeepsTheHeadLine)
{
    RunRows({
        {"header naming the verb is left alone", kVerb, 0, 0, "foo", "bar", kAll,
         "@program #12:foo\nbar();\nx = bar + 1;\n.", 0, 2},
        {"case sensitive leaves Foo", kVerb, 0, 0, "foo", "bar", kAll | kCase,
         "@program #12:foo\nbar();\nx = Foo + 1;\n.", 0, 1},
        {"a single line stays and gains an empty line", "foo foo", 3, 0, "foo", "bar", kAll, "foo foo\n", 3, 0},
        {"a single line with its break stays as it is", "foo\n", 0, 0, "foo", "bar", kAll, "foo\n", 0, 0},
        {"an empty first line is kept", "\nfoo", 0, 0, "foo", "bar", kAll, "\nbar", 0, 1},
        {"an empty text stays empty", "", 0, 0, "foo", "bar", kAll, "", 0, 0},
        {"the last line break is kept", "h\nfoo\n", 0, 0, "foo", "bar", kAll, "h\nbar\n", 0, 1},
        {"not found: the text comes back", "h\nx\ny", 2, 0, "foo", "bar", kAll, "h\nx\ny", 2, 0},
        {"line breaks become LF", "h\r\nfoo\rx\r\ny\n", 0, 0, "foo", "bar", kAll, "h\nbar\nx\ny\n", 0, 1},
        {"a head line ended by CR alone", "h\rfoo", 0, 0, "foo", "bar", kAll, "h\nbar", 0, 1},
        {"an occurrence never spans the head line's break", "xfo\no", 0, 0, "fo\no", "!", kAll, "xfo\no", 0, 0},
    });
}

// After a hit the scan resumes behind it in the original text. In "aaa" with aa→b the hit covers
// 0..1 and one a remains, so the result is "ba" with a count of 1.
TEST(TextReplace, InsertedTextIsNeverSearchedAgain)
{
    RunRows({
        {"a by aa", "head\na-a", 0, 0, "a", "aa", kAll, "head\naa-aa", 0, 2},
        {"replacement holds the find text", "h\nfoo foo", 0, 0, "foo", "foofoo", kAll, "h\nfoofoo foofoo", 0, 2},
        {"replacement holds it, case ignored", "h\nFOO", 0, 0, "foo", "xfoox", kAll, "h\nxfoox", 0, 1},
        {"matches do not overlap", "h\naaaa", 0, 0, "aa", "b", kAll, "h\nbb", 0, 2},
        {"match resumes behind the match", "h\naaa", 0, 0, "aa", "b", kAll, "h\nba", 0, 1},
        {"inserted text completes no new match", "h\nab b", 0, 0, "b", "a", kAll, "h\naa a", 0, 2},
    });
}

// The caret keeps its number and is cut to the new length: "h\nfoofoo" (8 units) becomes "h\nff"
// (4 units), so caret 8 ends at 4.
TEST(TextReplace, CaretStaysAtTheSameOffset)
{
    RunRows({
        // The caret stood on "x" (offset 10); it stays at offset 10 of the new text.
        {"All mode, caret on the last word", "h\nfoo foo x", 10, 0, "foo", "quux", kAll, "h\nquux quux x", 10, 2},
        {"All mode, a selection is dropped", "h\nfoo foo", 2, 3, "foo", "b", kAll, "h\nb b", 2, 2},
        {"All mode, text shrank below the caret", "h\nfoofoo", 8, 0, "foo", "f", kAll, "h\nff", 4, 2},
        {"From caret, caret kept", "foo foo", 1, 0, "foo", "bar", kFirst, "foo bar", 1, 1},
    });
}

// One hit is replaced, the first that starts at or after the caret or the selection start, head
// line included: caret 1 skips the foo at 0, and 16 is the fifth line's start after four "foo\n"
// of four units each. The caret counts CR LF as two units and keeps its number in the LF-only
// result.
TEST(TextReplace, FromCaretReplacesTheFirstOccurrenceFromTheCaret)
{
    RunRows({
        {"caret in the middle of a line", "foo foo foo", 1, 0, "foo", "bar", kFirst, "foo bar foo", 1, 1},
        {"caret at the start", "foo foo", 0, 0, "FOO", "bar", kFirst, "bar foo", 0, 1},
        {"caret inside an occurrence", "xfoo", 2, 0, "foo", "bar", kFirst, "xfoo", 2, 0},
        {"caret on the fifth line", "foo\nfoo\nfoo\nfoo\nfoo foo", 16, 0, "foo", "bar", kFirst,
         "foo\nfoo\nfoo\nfoo\nbar foo", 16, 1},
        {"caret at the end", "foo", 3, 0, "foo", "bar", kFirst, "foo", 3, 0},
        {"a selection counts from its start", "foo foo", 4, 3, "foo", "bar", kFirst, "foo bar", 4, 1},
        {"CR LF before the caret counts two", "a\r\nfoo foo", 3, 0, "foo", "bar", kFirst, "a\nbar foo", 3, 1},
        {"lone CR after the caret becomes LF", "foo\rfoo", 0, 0, "foo", "bar", kFirst, "bar\nfoo", 0, 1},
    });
}

// Only hits lying wholly inside the selection count, and the caret goes to the selection's end in
// the new text: 4 + 7 = 11 for foo→bar, and 4 + 3 = 7 when "foo foo" becomes "x x".
TEST(TextReplace, SelectionModeWorksOnlyInside)
{
    // "foo [foo foo] foo": the selection is offsets 4..11.
    const QString t = QStringLiteral("foo foo foo foo");
    RunRows({
        {"All ticked: every occurrence inside", t, 4, 7, "foo", "bar", kSel | kAll, "foo bar bar foo", 11, 2},
        {"All unticked: the first inside", t, 4, 7, "foo", "bar", kSel, "foo bar foo foo", 11, 1},
        {"caret ends after the inserted text", t, 4, 7, "foo", "x", kSel | kAll, "foo x x foo", 7, 2},
        {"no selection replaces nothing", t, 4, 0, "foo", "bar", kSel | kAll, t, 4, 0},
        {"an occurrence across the edge is not inside", "foofoo", 1, 4, "foo", "bar", kSel | kAll, "foofoo", 5, 0},
        {"the selection keeps its own ending", "x\nfoo\ny", 2, 4, "foo", "bar", kSel, "x\nbar\ny", 6, 1},
        {"its line breaks become LF", "x\r\nfoo\r\ny", 0, 8, "foo", "bar", kSel, "x\nbar\ny", 6, 1},
        {"the head line is not special here", kVerb, 0, 16, "foo", "bar", kSel, "@program #12:bar\nfoo();\nx = Foo + 1;\n.",
         16, 1},
    });
}

// Every mode returns the text as given, CR LF included, with the caret unchanged and a count of 0.
TEST(TextReplace, EmptyFindTextChangesNothing)
{
    RunRows({
        {"All ticked", "h\nfoo", 3, 0, "", "bar", kAll, "h\nfoo", 3, 0},
        {"From caret", "h\r\nfoo", 1, 0, "", "bar", kFirst, "h\r\nfoo", 1, 0},
        {"Selection", "h\nfoo", 2, 3, "", "bar", kSel, "h\nfoo", 2, 0},
    });
}

// Without kCase both sides are compared in upper case, so lengths can differ: ß becomes SS and
// matches strasse, yet a lone s, half of that SS, is no hit, and hits behind a ß still land on the
// right original units.
TEST(TextReplace, CaseIsFoldedToUpperCase)
{
    RunRows({
        {"mixed cases", "h\nFoo fOO foo", 0, 0, "foo", "bar", kAll, "h\nbar bar bar", 0, 3},
        {"Latin-1 letters", "h\n\u00e9t\u00e9 \u00c9T\u00c9", 0, 0, "\u00e9t\u00e9", "x", kAll, "h\nx x", 0, 2},
        {"sharp s folds to SS", "h\nstra\u00dfe STRASSE", 0, 0, "strasse", "x", kAll, "h\nx x", 0, 2},
        {"half of a folded sharp s does not count", "h\n\u00df", 0, 0, "s", "x", kAll, "h\n\u00df", 0, 0},
        {"offsets behind a sharp s map back", "h\n\u00dfa\u00dfa", 0, 0, "A", "b", kAll, "h\n\u00dfb\u00dfb", 0, 2},
        {"outside the BMP", QStringLiteral("h\n") + QString::fromUcs4(U"\U00010428!"), 0, 0,
         QString::fromUcs4(U"\U00010400"), "x", kAll, "h\nx!", 0, 1},
        {"exact case when ticked", "h\nFoo", 0, 0, "foo", "bar", kAll | kCase, "h\nFoo", 0, 0},
    });
}

// The same object runs twice, and the second Run still sees the original text, so Run returns its
// changes without storing them in text.
TEST(TextReplace, CaseFoldingFollowsTheLocale)
{
    // In Turkish the capital of i is the dotted İ, so "title" does not match "TITLE".
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // Skips where this Qt's toUpper ignores the locale, since the two runs could then not differ.
    if (turkish.toUpper(QStringLiteral("i")) != QStringLiteral("\u0130"))
        GTEST_SKIP() << "this Qt folds case without locale rules";
    TextReplace t;
    t.text = QStringLiteral("h\nTITLE title T\u0130TLE");
    t.findText = QStringLiteral("title");
    t.replaceText = QStringLiteral("x");
    t.replaceAll = true;
    t.locale = turkish;
    EXPECT_EQ(t.Run().text, QStringLiteral("h\nTITLE x x"));
    t.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(t.Run().text, QStringLiteral("h\nx x T\u0130TLE"));
}

// In "d\r\r\n" the first CR has no LF after it and becomes a break of its own, and the pair after
// it becomes a second break.
TEST(TextReplace, NormaliseBreaks)
{
    EXPECT_EQ(TextReplace::NormaliseBreaks(QStringLiteral("a\r\nb\rc\nd\r\r\n")), QStringLiteral("a\nb\nc\nd\n\n"));
    EXPECT_EQ(TextReplace::NormaliseBreaks(QStringLiteral("plain\n")), QStringLiteral("plain\n"));
}

} // namespace

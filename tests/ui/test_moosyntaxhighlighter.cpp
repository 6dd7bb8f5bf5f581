// The QSyntaxHighlighter adapter: documents painted by the one shared MOO
// scanner, read back from the block layouts.
#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "MooSyntaxHighlighter.h"
#include "SynHighlighterMooCode.h"

namespace {

// Counts the lines it paints.
class CountingHighlighter : public MooSyntaxHighlighter {
public:
    using MooSyntaxHighlighter::MooSyntaxHighlighter;
    // Block numbers in the order highlightBlock ran; tests clear it so that it holds only the
    // repaints caused after that point.
    QList<int> painted;

protected:
    void highlightBlock(const QString& text) override
    {
        // Recorded before delegating, so every call is counted whether or not the base class sets
        // any format on the line.
        painted.append(currentBlock().blockNumber());
        MooSyntaxHighlighter::highlightBlock(text);
    }
};

// The format the layout gives the code unit at pos of a line; an empty
// format where the highlighter set none.
QTextCharFormat formatAt(const QTextDocument& doc, int line, int pos)
{
    // Format ranges are half open: a range with start 4 and length 4 covers positions 4 to 7, and
    // the first range covering pos wins.
    const QTextBlock block = doc.findBlockByNumber(line);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (pos >= r.start && pos < r.start + r.length)
            return r.format;
    // A default format has no properties, so the foreground and bold readers below report "nothing
    // set" for positions outside every range.
    return QTextCharFormat();
}

std::optional<QColor> foregroundAt(const QTextDocument& doc, int line, int pos)
{
    const QTextCharFormat f = formatAt(doc, line, pos);
    // Without this check an unset foreground would read back as a default colour; nullopt keeps
    // "no colour" apart from any real colour.
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return std::nullopt;
    return f.foreground().color();
}

bool boldAt(const QTextDocument& doc, int line, int pos)
{
    // Positions with no range get a default format, whose weight is not Bold, so they read as not
    // bold.
    return formatAt(doc, line, pos).fontWeight() == QFont::Bold;
}

void flushEvents()
{
    // Run the loop twice so that events posted while the first pass runs are also handled before
    // the test reads the layouts.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

struct Document {
    QTextDocument doc;
    std::unique_ptr<CountingHighlighter> highlighter;

    Document(const QString& text, TSynCustomHighlighter* syn)
    {
        // The editor's own layout; without a layout the document reports no edits.
        doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
        // Loading the text counts as a change; the modified flag is reset so the
        // unmodified-document test starts from a clean state.
        doc.setPlainText(text);
        doc.setModified(false);
        highlighter = std::make_unique<CountingHighlighter>(&doc, syn);
        flushEvents(); // the adapter paints the document from the event loop
        // The first paint must cover each block exactly once; the list is then cleared so that
        // tests see only later repaints.
        EXPECT_EQ(highlighter->painted.size(), doc.blockCount());
        highlighter->painted.clear();
    }
    int at(int line, const QString& fragment) const
    {
        // Index of the fragment's first occurrence in the line, or -1 when absent; callers that
        // rely on it assert it is non-negative.
        return doc.findBlockByNumber(line).text().indexOf(fragment);
    }
};

class MooSyntaxHighlighterTest : public ::testing::Test {
protected:
    // Every Document in a test is built on this one scanner, so changes to its attributes and its
    // scan state reach all of them.
    void SetUp() override { ConfigureMooSyn(syn); }
    TSynMooCodeSyn syn;
};

TEST_F(MooSyntaxHighlighterTest, TokensGetTheConfiguredFormats)
{
    const QString line = "x = \"hi\"; if #12:verb.prop {} ;";
    Document d(line, &syn);

    // A row whose fg is nullopt expects no foreground property at all, not merely some default
    // colour.
    const struct {
        const char* fragment;
        std::optional<QColor> fg;
        bool bold;
    } rows[] = {
        {"\"hi\"", QColor(255, 255, 0), false},
        {"if", QColor(0, 255, 255), true},
        {"#12", QColor(250, 128, 114), false},
        {":verb", QColor(255, 0, 255), false},
        {".prop", QColor(124, 252, 0), false},
        {"{", QColor(0, 255, 255), true},
        {"}", QColor(0, 255, 255), true},
        {";", QColor(245, 245, 220), true},
        {"=", QColor(245, 245, 220), true},
        {"x", std::nullopt, false},
        {" ", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fragment);
        // Only the first occurrence is checked: "=" is found at index 2 and " " at index 1, the
        // blank after x.
        const int start = d.at(0, row.fragment);
        ASSERT_GE(start, 0);
        // Every code unit of the fragment is checked, so a format that covers only part of a token
        // fails.
        for (int pos = start; pos < start + int(strlen(row.fragment)); ++pos) {
            EXPECT_EQ(foregroundAt(d.doc, 0, pos), row.fg) << "at " << pos;
            EXPECT_EQ(boldAt(d.doc, 0, pos), row.bold) << "at " << pos;
            EXPECT_FALSE(formatAt(d.doc, 0, pos).hasProperty(QTextFormat::BackgroundBrush)) << "at " << pos;
        }
    }
}

TEST_F(MooSyntaxHighlighterTest, RegisteredAttributeChangeRepaintsEveryDocument)
{
    Document a("if x", &syn);
    Document b("y\nwhile 1", &syn);
    ASSERT_EQ(foregroundAt(a.doc, 0, 0), QColor(0, 255, 255));

    syn.KeyAttri()->SetForeground(TColor::Rgb(200, 10, 20));
    EXPECT_EQ(foregroundAt(a.doc, 0, 0), QColor(200, 10, 20));
    EXPECT_EQ(foregroundAt(b.doc, 1, 0), QColor(200, 10, 20));
    EXPECT_EQ(a.highlighter->painted, QList<int>({0}));
    EXPECT_EQ(b.highlighter->painted, QList<int>({0, 1}));

    // The new style leaves out fsBold, so the bold the keyword had before must be dropped.
    syn.KeyAttri()->SetStyle({fsItalic, fsUnderline, fsStrikeOut});
    const QTextCharFormat f = formatAt(a.doc, 0, 0);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_TRUE(f.fontUnderline());
    EXPECT_TRUE(f.fontStrikeOut());
    EXPECT_NE(f.fontWeight(), QFont::Bold);

    syn.KeyAttri()->SetBackground(TColor::Rgb(1, 2, 3));
    // Position 2 lies inside "while"; position 5 is the blank between "while" and "1".
    EXPECT_EQ(formatAt(b.doc, 1, 2).background().color(), QColor(1, 2, 3));
    EXPECT_FALSE(formatAt(b.doc, 1, 5).hasProperty(QTextFormat::BackgroundBrush)) << "the blank is not a keyword";
}

TEST_F(MooSyntaxHighlighterTest, UnregisteredAttributeChangeShowsOnTheNextPaint)
{
    Document d("a:tell\nb:tell", &syn);
    // Scanning ":v" on the shared scanner yields the attribute of a verb token; the assert guards
    // that it really is the verb one.
    syn.SetLine(":v", 0);
    TSynHighlighterAttributes* verb = syn.GetTokenAttribute();
    ASSERT_EQ(verb->Name(), "Verb");

    d.highlighter->painted.clear();
    verb->SetForeground(TColor::Rgb(9, 9, 9));
    EXPECT_TRUE(d.highlighter->painted.isEmpty()) << "only registered attributes repaint";

    // Editing line 1 repaints it, and with the new colour, not a cached one.
    QTextCursor cursor(d.doc.findBlockByNumber(1));
    cursor.insertText("c");
    EXPECT_EQ(foregroundAt(d.doc, 1, d.at(1, ":tell")), QColor(9, 9, 9));
    EXPECT_EQ(foregroundAt(d.doc, 0, d.at(0, ":tell")), QColor(255, 0, 255));
}

TEST_F(MooSyntaxHighlighterTest, HighlightingLeavesTheDocumentUnmodified)
{
    Document d("if (x)\n  y = \"z\";\nendif", &syn);
    // The spies start after construction, so they count only what the highlighting done in this
    // test causes.
    QSignalSpy modification(&d.doc, &QTextDocument::modificationChanged);
    QSignalSpy undo(&d.doc, &QTextDocument::undoAvailable);

    d.highlighter->rehighlight();
    // A change to a registered attribute repaints straight away, on top of the full and
    // single-block repaints around it; none of them may touch the document's modified flag or undo
    // stack.
    syn.StringAttri()->SetForeground(TColor::Rgb(1, 1, 1));
    d.highlighter->rehighlightBlock(d.doc.findBlockByNumber(1));
    flushEvents();

    EXPECT_FALSE(d.doc.isModified());
    EXPECT_EQ(d.doc.availableUndoSteps(), 0);
    EXPECT_EQ(modification.count(), 0);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(foregroundAt(d.doc, 1, d.at(1, "\"z\"")), QColor(1, 1, 1));
}

TEST_F(MooSyntaxHighlighterTest, EditingOneLineRepaintsOnlyThatLine)
{
    Document d("a\nb\nc\nd\ne", &syn);
    QTextCursor cursor(d.doc.findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(" if");
    EXPECT_EQ(d.highlighter->painted, QList<int>({2}));
    EXPECT_EQ(foregroundAt(d.doc, 2, 2), QColor(0, 255, 255));
    EXPECT_EQ(d.doc.findBlockByNumber(2).userState(), rsUnKnown);
}

TEST_F(MooSyntaxHighlighterTest, BlockStateCarriesTheCommentRange)
{
    // C-style comments are enabled before any document is built, so the first paint already sees
    // them.
    syn.SetComments({csCStyle});
    Document open("x /* a\nb\nc */ if", &syn);
    EXPECT_TRUE(formatAt(open.doc, 1, 0).fontItalic()) << "line 1 lies inside the comment";
    EXPECT_TRUE(formatAt(open.doc, 2, 0).fontItalic());
    EXPECT_EQ(foregroundAt(open.doc, 2, open.at(2, "if")), QColor(0, 255, 255));
    EXPECT_EQ(open.doc.findBlockByNumber(0).userState(), rsCStyle);
    EXPECT_EQ(open.doc.findBlockByNumber(2).userState(), rsUnKnown);

    // The shared scanner ends the last paint inside a comment; another
    // document's first line must still start in ordinary code.
    Document unclosed("/* open", &syn);
    // Built after the unclosed document, so the scanner last ended inside a comment; this first
    // line must still start in ordinary code.
    Document other("if", &syn);
    EXPECT_FALSE(formatAt(other.doc, 0, 0).fontItalic());
    EXPECT_EQ(foregroundAt(other.doc, 0, 0), QColor(0, 255, 255));

    // Closing the comment repaints the lines after it, which change state.
    open.highlighter->painted.clear();
    QTextCursor cursor(open.doc.findBlockByNumber(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(" */");
    EXPECT_EQ(open.highlighter->painted, QList<int>({0, 1, 2}));
    EXPECT_FALSE(formatAt(open.doc, 1, 0).fontItalic());
}

TEST_F(MooSyntaxHighlighterTest, AttributeChangedDuringAScanDoesNotDisturbIt)
{
    Document a("if \"s\" :v", &syn);
    Document b("zzzzzzzzzzzzzzzzzzzz", &syn);

    // A handler restyling a registered attribute mid-line: the repaint it
    // causes must not run on the shared scanner while the line is scanned.
    syn.SetOnGetTokenAttribute([this](TSynHighlighterAttributes* attr) {
        // Runs each time the scanner fetches the keyword attribute, restyling it in the middle of
        // the scan of a's line.
        if (attr == syn.KeyAttri())
            attr->SetForeground(TColor::Rgb(200, 0, 0));
    });
    a.highlighter->rehighlight();
    flushEvents();

    EXPECT_EQ(foregroundAt(a.doc, 0, 0), QColor(200, 0, 0));
    // The string and verb tokens after the keyword must keep their own colours, showing the scan
    // of the line went on undisturbed.
    EXPECT_EQ(foregroundAt(a.doc, 0, a.at(0, "\"s\"")), QColor(255, 255, 0));
    EXPECT_EQ(foregroundAt(a.doc, 0, a.at(0, ":v")), QColor(255, 0, 255));
    // b's line must still show no foreground on its identifier after the repaint the handler
    // triggered.
    EXPECT_FALSE(foregroundAt(b.doc, 0, 3).has_value());
}

TEST_F(MooSyntaxHighlighterTest, FormatForMapsEveryField)
{
    TSynHighlighterAttributes attr("A", "A");
    // A fresh attribute has nothing set, so the format it maps to carries no properties at all.
    EXPECT_TRUE(MooSyntaxHighlighter::FormatFor(attr).properties().isEmpty());
    attr.SetForeground(TColor::Rgb(1, 2, 3));
    attr.SetBackground(TColor::Rgb(4, 5, 6));
    // All four styles together, so each one maps to its own font property.
    attr.SetStyle({fsBold, fsItalic, fsUnderline, fsStrikeOut});
    const QTextCharFormat f = MooSyntaxHighlighter::FormatFor(attr);
    EXPECT_EQ(f.foreground().color(), QColor(1, 2, 3));
    EXPECT_EQ(f.background().color(), QColor(4, 5, 6));
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_TRUE(f.fontUnderline());
    EXPECT_TRUE(f.fontStrikeOut());
}

} // namespace

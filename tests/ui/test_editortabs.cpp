// Editor tabs in the window: text kept intact, MOO colours, modified marks,
// line jumps, test commands per caption, Compile availability.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "IniFile.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "SynHighlighterMooCode.h"
#include "TerminalPane.h"
#include "WindowTestBase.h"

namespace {

class EditorTabsTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
    }
    TfrmTarnwickMain* Window()
    {
        if (!w) {
            NewWindow();
            w->Stream().ClearDeferred();
        }
        return w.get();
    }
    static QString Verb(const char* header, const char* body = "return 1;\r\n")
    {
        return QString::fromLatin1(header) + QStringLiteral("\r\n") + QString::fromLatin1(body) + QStringLiteral(".\r\n");
    }
};

TEST_F(EditorTabsTest, EveryReceivedCharacterComesBackLineForLine)
{
    Window();
    // Every character U+0001..U+00FF except CR and LF, spread over lines of 16.
    QStringList lines;
    QString line;
    for (int c = 1; c <= 0xFF; ++c) {
        if (c == '\r' || c == '\n')
            continue;
        line += QChar(c);
        if (line.size() == 16) {
            lines << line;
            line.clear();
        }
    }
    lines << line;
    TTabSheet* page = w->AddTab(QStringLiteral("#1:bytes"), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), 1);
    ProcessEvents(); // let the highlighter run
    TSynEdit* ed = EditorOf(page);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->Lines(), lines); // the final line break started no further line
    EXPECT_EQ(ed->Text(), lines.join(QLatin1Char('\n')));
    EXPECT_FALSE(ed->Modified());
    EXPECT_EQ(page->Caption(), QStringLiteral("#1:bytes"));
}

TEST_F(EditorTabsTest, EditorLooksAsConfigured)
{
    Window();
    TTabSheet* page = w->AddTab(QStringLiteral("#12:foo"), Verb("@program #12:foo"), 1);
    TSynEdit* ed = EditorOf(page);
    EXPECT_EQ(ed->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(ed->font().pointSize(), 12);
    EXPECT_EQ(ed->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(ed->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(ed->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(page->Tag, 1);
    // The test bar: label and field below the editor.
    QLineEdit* test = qobject_cast<QLineEdit*>(TWorkspace::FindByType(page, QStringLiteral("TEdit")));
    ASSERT_NE(test, nullptr);
    EXPECT_NE(test->parentWidget(), page); // a grandchild, inside the test bar
    auto* label = page->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Test: "));
    // A text tab has no test field.
    TTabSheet* dump = w->AddTab(QStringLiteral("Dump"), QStringLiteral("text\r\n"), 0);
    EXPECT_EQ(TWorkspace::FindByType(dump, QStringLiteral("TEdit")), nullptr);
    EXPECT_NE(EditorOf(dump), nullptr);
    // AddTab does not activate the page.
    EXPECT_EQ(pages()->ActivePage(), mainPage());
}

// A tab not yet shown holds its text without an editor; every reader answers
// from that text, and the editor built when it comes to the front holds the
// same text, base, caret line and test command.
TEST_F(EditorTabsTest, ATabIsBuiltWhenFirstShownAndReadsTheSameBefore)
{
    Window();
    w->Settings()->WriteString(QStringLiteral("Tests"), QStringLiteral("#5:lazy"), QStringLiteral(";#5:lazy()"));
    TTabSheet* page = w->AddTab(QStringLiteral("#5:lazy"), Verb("@program #5:lazy", "\"Its doc.\";\r\nreturn 2;\r\n"), 1);
    ASSERT_EQ(pages()->ActivePage(), mainPage());
    EXPECT_EQ(TWorkspace::BuiltEditorOf(page), nullptr);
    w->Workspace().SetPending(page, QStringLiteral("@program #5:lazy\nreturn 1;\n."), QStringLiteral(";#5:lazy(1)"), 2);
    struct Read {
        QString text, line0, line1, test;
        int lines, caret;
        bool modified;
    };
    auto read = [&] {
        return Read{TWorkspace::TextOf(page), TWorkspace::LineOf(page, 0), TWorkspace::LineOf(page, 1),
                    TWorkspace::TestTextOf(page), TWorkspace::LineCountOf(page), TWorkspace::CaretLineOf(page),
                    TWorkspace::IsModified(page)};
    };
    const Read before = read();
    EXPECT_EQ(before.text, QStringLiteral("@program #5:lazy\n\"Its doc.\";\nreturn 2;\n."));
    EXPECT_EQ(before.line1, QStringLiteral("\"Its doc.\";"));
    EXPECT_EQ(TWorkspace::LineOf(page, 9), QString());
    EXPECT_EQ(before.lines, 4);
    EXPECT_EQ(before.caret, 2);
    EXPECT_TRUE(before.modified); // the base differs from the text
    EXPECT_EQ(page->Caption(), QStringLiteral("#5:lazy*"));
    EXPECT_EQ(w->Workspace().Details().value(TWorkspace::DetailKey(QStringLiteral("#5"), QStringLiteral("lazy"))),
              QStringLiteral("Its doc."));
    EXPECT_EQ(TWorkspace::BuiltEditorOf(page), nullptr); // none of that built it

    pages()->SetActivePage(page);
    TSynEdit* ed = TWorkspace::BuiltEditorOf(page);
    ASSERT_NE(ed, nullptr);
    const Read after = read();
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(after.line0, before.line0);
    EXPECT_EQ(after.line1, before.line1);
    EXPECT_EQ(after.test, QStringLiteral(";#5:lazy(1)"));
    EXPECT_EQ(after.lines, before.lines);
    EXPECT_EQ(after.caret, before.caret);
    EXPECT_TRUE(after.modified);
    EXPECT_EQ(page->Caption(), QStringLiteral("#5:lazy*")); // building marked nothing of its own
    // Typing back to the base clears the mark, as in any tab.
    ed->SetTextWhole(QStringLiteral("@program #5:lazy\nreturn 1;\n."));
    EXPECT_FALSE(TWorkspace::IsModified(page));
    EXPECT_EQ(page->Caption(), QStringLiteral("#5:lazy"));
}

// The configured colours, read back from what the highlighter applied to the block.
TEST_F(EditorTabsTest, HighlighterPaintsTheConfiguredColours)
{
    Window();
    TTabSheet* page = w->AddTab(QStringLiteral("#1:c"), Verb("@program #1:c", "if (\"s\") #12:tell(x.name, {1});\r\n"), 1);
    TSynEdit* ed = EditorOf(page);
    ProcessEvents();
    const QTextBlock block = ed->document()->findBlockByNumber(1);
    const QString text = block.text();
    auto formatAt = [&](const QString& needle) {
        const int pos = int(text.indexOf(needle));
        EXPECT_GE(pos, 0) << needle.toStdString();
        for (const QTextLayout::FormatRange& r : block.layout()->formats()) {
            if (r.start <= pos && pos < r.start + r.length)
                return r.format;
        }
        return QTextCharFormat();
    };
    struct Row {
        const char* token;
        QColor color;
        bool bold;
    };
    const Row rows[] = {
        {"if", QColor(0, 255, 255), true},        {"\"s\"", QColor(255, 255, 0), false},
        {"#12", QColor(250, 128, 114), false},    {":tell", QColor(255, 0, 255), false},
        {".name", QColor(124, 252, 0), false},    {"{", QColor(0, 255, 255), true},
        {";", QColor(245, 245, 220), true},       {",", QColor(245, 245, 220), true},
        {"(", QColor(245, 245, 220), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.token);
        const QTextCharFormat f = formatAt(QString::fromLatin1(r.token));
        EXPECT_EQ(f.foreground().color(), r.color);
        EXPECT_EQ(f.fontWeight() == QFont::Bold, r.bold);
    }
    // Identifiers carry no colour of their own: the editor's white shows.
    EXPECT_FALSE(formatAt(QStringLiteral("x")).hasProperty(QTextFormat::ForegroundBrush));
    // Changing a registered attribute repaints every editor sharing the scanner.
    w->Highlighter()->StringAttri()->SetForeground(TColor::Rgb(1, 2, 3));
    ProcessEvents();
    EXPECT_EQ(formatAt(QStringLiteral("\"s\"")).foreground().color(), QColor(1, 2, 3));
    EXPECT_FALSE(ed->Modified());
}

TEST_F(EditorTabsTest, ModifiedMarkIsExactlyOneStar)
{
    Window();
    w->show();
    // A caption ending in "*" loses it when the tab is created: creation clears the mark.
    TTabSheet* star = w->AddTab(QStringLiteral("#1:odd*"), Verb("@program #1:odd"), 1);
    EXPECT_EQ(star->Caption(), QStringLiteral("#1:odd"));

    TTabSheet* page = w->AddTab(QStringLiteral("#12:foo"), Verb("@program #12:foo"), 1);
    ProcessEvents();
    TSynEdit* ed = EditorOf(page);
    EXPECT_EQ(page->Caption(), QStringLiteral("#12:foo"));
    EXPECT_FALSE(w->IsAnyModified());
    pages()->SetActivePage(page);
    ed->setFocus();
    QTest::keyClicks(ed, QStringLiteral("ab"));
    EXPECT_EQ(page->Caption(), QStringLiteral("#12:foo*"));
    EXPECT_TRUE(ed->Modified());
    EXPECT_TRUE(w->IsAnyModified());
    QTest::keyClicks(ed, QStringLiteral("c"));
    EXPECT_EQ(page->Caption(), QStringLiteral("#12:foo*"));
    w->SetChanged(ed, false);
    EXPECT_EQ(page->Caption(), QStringLiteral("#12:foo"));
    EXPECT_FALSE(w->IsAnyModified());
    // Only tab editors take the mark.
    w->SetChanged(terminal(), true);
    EXPECT_EQ(mainPage()->Caption(), QStringLiteral("Main"));
}

TEST_F(EditorTabsTest, TestNameAndStoredTestCommands)
{
    WriteIni("[Test]\n#12:foo_bar=eval me\n#13:x=look\n");
    Window();
    TTabSheet* page = w->AddTab(QStringLiteral("#12:foo=bar*"), Verb("@program #12:foo=bar"), 1);
    EXPECT_EQ(w->TestName(page), QStringLiteral("#12:foo_bar"));
    page->SetCaption(QStringLiteral("*#12:f*o*"));
    EXPECT_EQ(w->TestName(page), QStringLiteral("#12:fo"));
    TTabSheet* other = w->AddTab(QStringLiteral("#13:x"), Verb("@program #13:x"), 1);
    pages()->SetActivePage(other);
    ASSERT_NE(w->CurrentTest(), nullptr);
    EXPECT_EQ(w->CurrentTest()->text(), QStringLiteral("look"));
    pages()->SetActivePage(page);
    // The first tab's field was filled when it was created, under its caption then.
    EXPECT_EQ(w->CurrentTest()->text(), QStringLiteral("eval me"));
    TTabSheet* none = w->AddTab(QStringLiteral("#14:y"), Verb("@program #14:y"), 1);
    pages()->SetActivePage(none);
    EXPECT_TRUE(w->CurrentTest()->text().isEmpty());
    pages()->SetActivePage(mainPage());
    EXPECT_EQ(w->CurrentTest(), nullptr);
    EXPECT_EQ(w->CurrentEditor(), nullptr);
}

// The mark follows the text: typing marks the tab, taking the typing back
// (by hand or with Undo) to what the server has unmarks it; Shift+Enter is
// Enter, never a line separator inside one line.
TEST_F(EditorTabsTest, TheMarkFollowsTheTextAndShiftEnterIsEnter)
{
    Window();
    w->show();
    TTabSheet* page = w->AddTab(QStringLiteral("#12:foo"), Verb("@program #12:foo"), 1);
    pages()->SetActivePage(page);
    TSynEdit* ed = EditorOf(page);
    ed->setFocus();
    ed->SetCaretXY(10, 2); // after "return 1;"
    QTest::keyClicks(ed, QStringLiteral("x"));
    EXPECT_EQ(page->Caption(), QStringLiteral("#12:foo*"));
    QTest::keyClick(ed, Qt::Key_Backspace);
    EXPECT_EQ(page->Caption(), QStringLiteral("#12:foo"));
    EXPECT_FALSE(w->IsAnyModified());
    QTest::keyClicks(ed, QStringLiteral(" y"));
    ASSERT_TRUE(ed->Modified());
    ed->undo();
    EXPECT_FALSE(ed->Modified());
    ed->redo();
    EXPECT_TRUE(ed->Modified());

    QTest::keyClick(ed, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(ed, QStringLiteral("z = 2;"));
    EXPECT_EQ(ed->Lines(), (QStringList{"@program #12:foo", "return 1; y", "z = 2;", "."}));
    EXPECT_FALSE(ed->Text().contains(QChar::LineSeparator));
}

struct SelectCase {
    const char* name;
    const char* obj;
    const char* verb;
    int lno;
    int expectTab; // index among the tabs below, -1 none
    const char* expectSelected;
};

class SelectErrorTest : public EditorTabsTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectErrorTest, FindsTheVerbsTabAndLine)
{
    Window();
    w->show();
    TTabSheet* tabs[] = {
        w->AddTab(QStringLiteral("#12:foobar"), Verb("@program #12:foobar", "a;\r\nb;\r\n"), 1),
        w->AddTab(QStringLiteral("#12:foo"), Verb("@program #12:foo", "first;\r\nsecond;\r\n"), 1),
        w->AddTab(QStringLiteral("#7:foo"), Verb("@program #7:foo", "other;\r\n"), 1),
    };
    const SelectCase& c = GetParam();
    const bool found = w->SelectError(QString::fromLatin1(c.obj), QString::fromLatin1(c.verb), c.lno);
    EXPECT_EQ(found, c.expectTab >= 0);
    if (c.expectTab < 0) {
        EXPECT_EQ(pages()->ActivePage(), mainPage());
        return;
    }
    EXPECT_EQ(pages()->ActivePage(), tabs[c.expectTab]);
    TSynEdit* ed = w->CurrentEditor();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ShownLine(ed), QString::fromLatin1(c.expectSelected));
    // Line 0 or a line past the end is no line to show: the caret goes to the code's start.
    EXPECT_EQ(w->LineNo(), c.lno > 0 && c.lno < ed->LineCount() ? c.lno : 1);
    EXPECT_EQ(caretLabel()->text(), QString::number(w->LineNo()));
    EXPECT_TRUE(compileAction()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectErrorTest,
    ::testing::Values(SelectCase{"foo_not_foobar", "#12", "foo", 1, 1, "first;"},
                      SelectCase{"foobar_itself", "#12", "foobar", 2, 0, "b;"},
                      SelectCase{"ignores_case", "#12", "FOO", 2, 1, "second;"},
                      SelectCase{"empty_object_matches_any", "", "foo", 0, 1, "<nothing marked>"},
                      SelectCase{"other_object", "#7", "foo", 1, 2, "other;"},
                      SelectCase{"prefix_only_is_no_match", "#12", "foob", 0, -1, ""},
                      SelectCase{"line_beyond_the_end_marks_nothing", "#7", "foo", 40, 2, "<nothing marked>"},
                      SelectCase{"header_line_zero", "#12", "foo", 0, 1, "<nothing marked>"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EditorTabsTest, LineNoUsesGutterNumbering)
{
    Window();
    EXPECT_EQ(w->LineNo(), 0); // Main
    pages()->SetActivePage(verbsPage());
    EXPECT_EQ(w->LineNo(), 0);
    QString body;
    for (int i = 1; i <= 8; ++i)
        body += QStringLiteral("line%1;\r\n").arg(i);
    TTabSheet* page = w->AddTab(QStringLiteral("#1:n"), Verb("@program #1:n", body.toLatin1().constData()), 1);
    pages()->SetActivePage(page);
    TSynEdit* ed = w->CurrentEditor();
    w->SetLineNo(0);
    EXPECT_EQ(w->LineNo(), 0);
    w->SetLineNo(5);
    EXPECT_EQ(ed->CaretY(), 6);
    EXPECT_EQ(ed->CaretX(), 1);
    EXPECT_EQ(w->LineNo(), 5);
    EXPECT_EQ(ed->Line(5), QStringLiteral("line5;"));
}

TEST_F(EditorTabsTest, CompileIsEnabledExactlyWhileACodeTabIsActive)
{
    Window();
    TTabSheet* code = w->AddTab(QStringLiteral("#1:x"), Verb("@program #1:x"), 1);
    TTabSheet* dump = w->AddTab(QStringLiteral("Dump"), QStringLiteral("@dump\r\n"), 0);
    struct Step {
        TTabSheet* page;
        bool enabled;
    };
    const Step steps[] = {{code, true}, {dump, false}, {verbsPage(), false}, {code, true}, {mainPage(), false}};
    for (const Step& s : steps) {
        pages()->SetActivePage(s.page);
        EXPECT_EQ(compileAction()->isEnabled(), s.enabled) << s.page->Caption().toStdString();
        EXPECT_EQ(compileButton()->isEnabled(), s.enabled);
    }
    // Removing the active code tab leaves a page whose kind decides again.
    pages()->SetActivePage(code);
    delete code;
    EXPECT_EQ(compileAction()->isEnabled(), pages()->ActivePage()->Tag >= 1);
}

TEST_F(EditorTabsTest, StatusBarShowsTheCaretLineOnPageChange)
{
    Window();
    TTabSheet* page = w->AddTab(QStringLiteral("#1:x"), Verb("@program #1:x", "a;\r\nb;\r\nc;\r\n"), 1);
    pages()->SetActivePage(page);
    w->SetLineNo(3);
    pages()->SetActivePage(mainPage());
    pages()->SetActivePage(page);
    EXPECT_EQ(caretLabel()->text(), QStringLiteral("3"));
}

} // namespace

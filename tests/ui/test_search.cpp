// Find, Find Again, Replace and Goto Line in the window: the keys, the dialogs,
// what happens to the editor's text, caret, undo history and modified mark.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "WindowTestBase.h"
#include "tarnwickReplace.h"

namespace {

// The three ticks of the find-and-replace dialog, in the order its check boxes stand: Selection,
// All, Case Sensitive. ReplaceOk flattens them into a reply's ticked list in that same order, so
// reordering these fields would tick the wrong boxes.
struct Ticks {
    bool selection = false;
    bool all = false;
    bool caseSensitive = false;
};

// Each test gets a fresh window from SetUp. The table-driven tests call NewWindow again for every
// row, so the search text and ticks one row leaves in the window cannot reach the next.
class SearchTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        NewWindow();
        w->Stream().ClearDeferred();
    }

    // A code tab holding text (lines joined by LF), made the active page.
    TSynEdit* Open(const QString& text, const QString& caption = QStringLiteral("#1:x"))
    {
        // The page is made active and events are run before the editor is looked up, so Find,
        // Replace and Goto Line, which act on the active page, reach this editor.
        page = w->AddTab(caption, text, 1);
        pages()->SetActivePage(page);
        ProcessEvents();
        return qobject_cast<TSynEdit*>(TWorkspace::FindByType(page, QStringLiteral("TSynEdit")));
    }

    void ShowWindow()
    {
        w->show();
        QApplication::setActiveWindow(w.get());
        // An ASSERT in a helper returns only from the helper, not from the test. A window that
        // never becomes active fails here, and the test still carries on to its focus checks.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }

    // OK in the find-and-replace dialog with these fields and ticks.
    static Answer ReplaceOk(const QString& find, const QString& repl, Ticks t)
    {
        // The fields are captured by value, so the answer stays valid after ReplaceOk returns. The
        // values are the find text then the replace text, matching the dialog's two prompts.
        return [=](const DialogRequest&) {
            DialogReply r;
            r.button = DialogReply::mrOk;
            r.values = {find, repl};
            r.ticked = {t.selection, t.all, t.caseSensitive};
            return r;
        };
    }

    // Events are run after the click, so whatever the shortcut starts has finished before the test
    // reads the editor.
    void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(target, key, mods);
        ProcessEvents();
    }

    int Caret(TSynEdit* ed) const { return ed->textCursor().position(); }
    // Keeps the recorded requests of one kind, in the order they were made.
    QList<DialogRequest> Requests(DialogRequest::Kind kind) const
    {
        QList<DialogRequest> out;
        for (const DialogRequest& r : dialogs) {
            if (r.kind == kind)
                out << r;
        }
        return out;
    }

    TTabSheet* page = nullptr;
};

// Offsets in this text: the header line "@program #1:x\n" takes 0 to 13. "x = Foo;" starts at 14,
// with Foo at 18. "y = FOO;" starts at 23, with FOO at 27. No foo is in the header.
const QString kFoo = QStringLiteral("@program #1:x\nx = Foo;\ny = FOO;\n.");

// ---------------------------------------------------------------- find

TEST_F(SearchTest, FindAndFindAgainWalkFooFooAndBackToFoo)
{
    ShowWindow();
    TSynEdit* ed = Open(kFoo);
    ed->setFocus();
    ed->SetSelStart(0);
    // One scripted answer is enough: only Ctrl+F opens a dialog, and F3 repeats the last search
    // without asking, as the size check after the loop shows.
    Answer_(Ok({QStringLiteral("foo")}));
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString wantSelected;
        int wantStart;
    };
    // By default the search ignores case, so "foo" stops at Foo (18) and then at FOO (27). From
    // FOO's end at 30 nothing follows, so F3 wraps back to 18. Each time the caret lands three
    // characters on, at the end of the match.
    const Step steps[] = {
        {"Ctrl+F foo selects Foo", Qt::Key_F, Qt::ControlModifier, "Foo", 18},
        {"F3 selects FOO", Qt::Key_F3, Qt::NoModifier, "FOO", 27},
        {"F3 wraps to Foo", Qt::Key_F3, Qt::NoModifier, "Foo", 18},
        {"F3 again FOO", Qt::Key_F3, Qt::NoModifier, "FOO", 27},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Key(ed, s.key, s.mods);
        EXPECT_EQ(ed->SelText(), s.wantSelected);
        EXPECT_EQ(ed->SelStart(), s.wantStart);
        EXPECT_EQ(Caret(ed), s.wantStart + 3) << "the caret ends after the occurrence";
    }
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].caption, QStringLiteral("Find"));
    EXPECT_EQ(dialogs[0].prompts, QStringList{QStringLiteral("Search")});
    // The very first Find offers an empty field, since nothing has been searched yet.
    EXPECT_EQ(dialogs[0].values, QStringList{QString()});
    EXPECT_TRUE(MessagesShown().isEmpty());
    // After the dialog the keyboard is back in the editor, and a search alone never marks the text
    // changed.
    EXPECT_EQ(QApplication::focusWidget(), ed);
    EXPECT_FALSE(ed->Modified());

    // The next Find offers the text searched last.
    Key(ed, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(dialogs.last().values, QStringList{QStringLiteral("foo")});
}

TEST_F(SearchTest, FindEdgeCases)
{
    struct Row {
        const char* name;
        bool hasFound;    // a Find for "foo" ran before
        int caret;        // caret before
        bool findAgain;   // F3 rather than Find
        Answer answer;    // for Find
        QString wantSelected;
        int wantCaret;
    };
    // "At the caret itself": with the caret at 18, the search finds Foo starting at 18, so the
    // caret's own position is searched. ";\ny" spans the break from 21 to 23 and is not found. In
    // the last row, the Find before it selects Foo at 18 and the caret then goes to 30, the end of
    // FOO. F3 finds nothing after 30 and wraps to Foo, leaving the caret at 21.
    const QList<Row> rows = {
        {"not there: the caret stays, no selection", false, 20, false, Ok({QStringLiteral("zzz")}), "", 20},
        {"empty find text: nothing moves", false, 20, false, Ok({QString()}), "", 20},
        {"an occurrence at the caret itself", false, 18, false, Ok({QStringLiteral("foo")}), "Foo", 21},
        {"a line break never matches", false, 5, false, Ok({QStringLiteral(";\ny")}), "", 5},
        {"cancel: nothing moves", false, 20, false, Cancel(), "", 20},
        {"Find Again before any Find does nothing", false, 20, true, {}, "", 20},
        {"Find Again after the last one wraps", true, 30, true, {}, "Foo", 21},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NewWindow();
        w->Stream().ClearDeferred();
        TSynEdit* ed = Open(kFoo);
        // These rows run one Find first, so that Find Again has a remembered text. Its dialog is
        // cleared from the record below.
        if (row.hasFound) {
            Answer_(Ok({QStringLiteral("foo")}));
            w->Find();
        }
        ed->SetSelStart(row.caret);
        // Cleared after the setup Find, so the count checks see only this row's dialog.
        dialogs.clear();
        if (row.findAgain) {
            w->FindAgain();
            // Find Again never opens a dialog, whether or not there is a text to repeat.
            EXPECT_TRUE(dialogs.isEmpty());
        } else {
            Answer_(row.answer);
            w->Find();
            // Each Find opens exactly one dialog, even when the answer is Cancel or an empty text.
            EXPECT_EQ(dialogs.size(), 1);
        }
        EXPECT_EQ(ed->SelText(), row.wantSelected);
        EXPECT_EQ(Caret(ed), row.wantCaret);
        EXPECT_FALSE(ed->Modified());
    }
}

// ---------------------------------------------------------------- replace

struct ReplaceRow {
    const char* name;
    QString text;
    int selStart, selLength;
    QString find, repl;
    Ticks ticks;
    QString want;
    int wantCaret;
};

TEST_F(SearchTest, ReplaceInTheEditor)
{
    // Offsets: the header "@program #1:foo\n" takes 0 to 15, and "foo(1);" starts at 16. "x = Foo
    // + foo;" starts at 24, with Foo at 28 and foo at 34. The foo in the header's "#1:foo" is
    // replaced in no row.
    const QString verb = QStringLiteral("@program #1:foo\nfoo(1);\nx = Foo + foo;\n.");
    // "Selection replaces only inside" selects 24 to 30, "x = Foo", and the caret ends at 24 + 7 =
    // 31, the selection's end. "The first inside only" selects 16 to 35. The foo at 34 runs to 36,
    // past that end, so only the foo at 16 becomes "b", and the end 36 shrinks by 2 to 34. "From
    // the caret" at 17 skips the foo at 16 and, ignoring case, takes Foo at 28.
    const QList<ReplaceRow> rows = {
        {"All leaves the header line", verb, 0, 0, "foo", "bar", {false, true, false},
         "@program #1:foo\nbar(1);\nx = bar + bar;\n.", 0},
        {"All, case sensitive", verb, 0, 0, "foo", "bar", {false, true, true},
         "@program #1:foo\nbar(1);\nx = Foo + bar;\n.", 0},
        {"All keeps the caret offset", verb, 30, 0, "foo", "quux", {false, true, false},
         "@program #1:foo\nquux(1);\nx = quux + quux;\n.", 30},
        {"a replacement holding the find text does not loop", verb, 0, 0, "foo", "foofoo", {false, true, false},
         "@program #1:foo\nfoofoo(1);\nx = foofoo + foofoo;\n.", 0},
        {"Selection replaces only inside", verb, 24, 7, "foo", "bar", {true, true, false},
         "@program #1:foo\nfoo(1);\nx = bar + foo;\n.", 31},
        {"Selection, the first inside only", verb, 16, 20, "foo", "b", {true, false, false},
         "@program #1:foo\nb(1);\nx = Foo + foo;\n.", 34},
        {"From the caret, the first after it", verb, 17, 0, "foo", "bar", {false, false, false},
         "@program #1:foo\nfoo(1);\nx = bar + foo;\n.", 17},
        {"a one-line text gains an empty line", "foo", 0, 0, "foo", "bar", {false, true, false}, "foo\n", 0},
    };
    for (const ReplaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        NewWindow();
        w->Stream().ClearDeferred();
        TSynEdit* ed = Open(row.text);
        ed->SetSelStart(row.selStart);
        ed->SetSelLength(row.selLength);
        Answer_(ReplaceOk(row.find, row.repl, row.ticks));
        w->Replace();
        EXPECT_EQ(ed->Text(), row.want);
        EXPECT_EQ(Caret(ed), row.wantCaret);
        // After any replace that changes the text, nothing is left selected, the editor counts as
        // modified and the tab caption gains a trailing star.
        EXPECT_EQ(ed->SelLength(), 0);
        EXPECT_TRUE(ed->Modified());
        EXPECT_TRUE(page->Caption().endsWith(QLatin1Char('*')));
        // One undoable edit: Ctrl+Z gives the text back exactly.
        ed->setFocus();
        // One Ctrl+Z restores the text exactly and leaves nothing more to undo. So each replace is
        // a single undo step, however many occurrences it changes, and one redo brings all of it
        // back.
        QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(ed->Text(), row.text);
        EXPECT_FALSE(ed->document()->isUndoAvailable());
        ed->redo();
        EXPECT_EQ(ed->Text(), row.want);
    }
}

TEST_F(SearchTest, AReplaceThatChangesNothingLeavesTheTabUnmarked)
{
    const QString verb = QStringLiteral("@program #1:foo\nx = 1;\n.");
    // "From the caret" at 20 leaves the x at 16 behind and does not wrap. "Selection ticked by
    // hand" with only a caret at 16 replaces nothing, though x is right there. None of these rows
    // may leave a star, a modified mark or an undo step.
    const QList<ReplaceRow> rows = {
        {"All, not found", verb, 20, 0, "foo", "bar", {false, true, false}, verb, 20},
        {"All, only the header holds it", verb, 3, 0, "foo", "bar", {false, true, false}, verb, 3},
        {"From the caret, not found after it", verb, 20, 0, "x", "y", {false, false, false}, verb, 20},
        {"Selection ticked by hand without a selection", verb, 16, 0, "x", "y", {true, true, false}, verb, 16},
        {"replaced by itself", verb, 0, 0, "x", "x", {false, true, false}, verb, 0},
        {"empty find text, All ticked", verb, 20, 0, "", "bar", {false, true, false}, verb, 20},
    };
    for (const ReplaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        NewWindow();
        w->Stream().ClearDeferred();
        TSynEdit* ed = Open(row.text);
        ed->SetSelStart(row.selStart);
        Answer_(ReplaceOk(row.find, row.repl, row.ticks));
        w->Replace();
        EXPECT_EQ(ed->Text(), row.want);
        EXPECT_EQ(Caret(ed), row.wantCaret);
        EXPECT_FALSE(ed->Modified());
        EXPECT_EQ(page->Caption(), QStringLiteral("#1:x"));
        EXPECT_FALSE(ed->document()->isUndoAvailable());
    }
}

TEST_F(SearchTest, UndoTakesBackTheReplaceOnlyAndTheMarkStays)
{
    TSynEdit* ed = Open(QStringLiteral("@program #1:x\nfoo;\nfoo;\n."));
    ed->SetCaretXY(1, 4);
    ed->textCursor().insertText(QStringLiteral("// "));
    const QString typed = ed->Text();
    EXPECT_TRUE(page->Caption().endsWith(QLatin1Char('*')));
    // With the mark cleared, the replace must put the star back on its own, even though the undo
    // history already holds the typing.
    w->SetChanged(ed, false); // as a compile would

    Answer_(ReplaceOk(QStringLiteral("foo"), QStringLiteral("bar"), {false, true, false}));
    w->Replace();
    EXPECT_EQ(ed->Text(), QStringLiteral("@program #1:x\nbar;\nbar;\n// ."));
    EXPECT_EQ(page->Caption(), QStringLiteral("#1:x*"));
    // The first undo takes back only the replace; the second, below, takes back the typing.
    ed->undo();
    EXPECT_EQ(ed->Text(), typed) << "the typing before it is a separate step";
    // The text now equals what it was when the mark was cleared, yet the star stays.
    EXPECT_EQ(page->Caption(), QStringLiteral("#1:x*")) << "undoing is a change too";
    ed->undo();
    EXPECT_EQ(ed->Text(), QStringLiteral("@program #1:x\nfoo;\nfoo;\n."));
}

TEST_F(SearchTest, ReplaceAllHighlightsEachLineAtMostOnce)
{
    // 300 lines with four foo each, one of them inside a string literal, so All makes 1200
    // replacements. The text has 302 lines: the header, these 300 and the ".".
    QString text = QStringLiteral("@program #1:big\n");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("x = foo + \"foo\" + foo(foo);\n");
    text += QStringLiteral(".");
    TSynEdit* ed = Open(text);
    auto* adapter = ed->document()->findChild<MooSyntaxHighlighter*>();
    ASSERT_NE(adapter, nullptr);
    // The highlighter keeps a running count of blocks highlighted, so only the difference across
    // the replace is checked.
    const qint64 before = adapter->HighlightedBlocks();
    Answer_(ReplaceOk(QStringLiteral("foo"), QStringLiteral("bar"), {false, true, false}));
    w->Replace();
    ProcessEvents();
    EXPECT_FALSE(ed->Text().contains(QStringLiteral("foo(")));
    const qint64 passes = adapter->HighlightedBlocks() - before;
    // At least 300 passes, one for each changed line, and at most LineCount (302). So highlighting
    // does not run once per occurrence.
    EXPECT_GE(passes, 300);
    EXPECT_LE(passes, ed->LineCount());
}

TEST_F(SearchTest, TheDialogIsMadeOnceAndKeepsItsTicks)
{
    TSynEdit* ed = Open(kFoo);
    // The form is built once and handed back on every call, so its check boxes keep their state
    // between dialogs.
    TfrmReplace* form = w->ReplaceForm();
    EXPECT_EQ(w->ReplaceForm(), form);
    // Whatever font stands in for Tahoma, no caption is cut off and none runs out of the dialog.
    for (QCheckBox* ck : {form->ckSelection, form->ckAll, form->ckCase})
        EXPECT_GE(ck->width(), ck->sizeHint().width()) << ck->text().toStdString();
    // The boxes run left to right without overlapping, and the last one ends inside the form.
    EXPECT_LT(form->ckSelection->geometry().right(), form->ckAll->x());
    EXPECT_LT(form->ckAll->geometry().right(), form->ckCase->x());
    EXPECT_LE(form->ckCase->geometry().right(), form->width());

    // First use: empty fields, nothing ticked; the answer ticks All and Case Sensitive.
    Answer_(ReplaceOk(QStringLiteral("Foo"), QStringLiteral("Bar"), {false, true, true}));
    w->Replace();
    ASSERT_EQ(dialogs.size(), 1);
    // A copy rather than a reference into dialogs, which later calls append to.
    const DialogRequest first = dialogs.last();
    EXPECT_EQ(first.kind, DialogRequest::FindReplace);
    EXPECT_EQ(first.caption, QStringLiteral("Find and Replace"));
    EXPECT_EQ(first.prompts, (QStringList{QStringLiteral("Find"), QStringLiteral("Replace")}));
    EXPECT_EQ(first.checks,
              (QStringList{QStringLiteral("Selection"), QStringLiteral("All"), QStringLiteral("Case Sensitive")}));
    // On first use both fields are empty and nothing is ticked. The reply then ticks Case
    // Sensitive, so only the exact "Foo" becomes Bar and "FOO" stays.
    EXPECT_EQ(first.values, (QStringList{QString(), QString()}));
    EXPECT_EQ(first.ticked, (QList<bool>{false, false, false}));
    EXPECT_EQ(ed->Text(), QStringLiteral("@program #1:x\nx = Bar;\ny = FOO;\n."));
    EXPECT_EQ(w->Search().findstr, QStringLiteral("Foo"));
    EXPECT_EQ(w->Search().replstr, QStringLiteral("Bar"));
    EXPECT_TRUE(w->Search().replall);
    EXPECT_TRUE(w->Search().findcase);
    EXPECT_FALSE(w->Search().useselection);

    struct Row {
        const char* name;
        int selLength;      // selection made in the editor before Replace
        Ticks wantTicked;   // as the dialog opens
    };
    // The Selection tick follows the editor as the dialog opens: a 3-character selection from 14
    // ("x =") ticks it, and a bare caret leaves it off. All and Case keep the ticks of the last
    // OK.
    const Row rows[] = {
        {"with a selection: Selection ticked", 3, {true, true, true}},
        {"without one: Selection unticked", 0, {false, true, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ed->SetSelStart(14);
        ed->SetSelLength(row.selLength);
        // Cancel leaves the remembered Foo/Bar and ticks as the first OK set them, so both rows
        // open from the same state.
        Answer_(Cancel());
        w->Replace();
        const DialogRequest& req = dialogs.last();
        EXPECT_EQ(req.values, (QStringList{QStringLiteral("Foo"), QStringLiteral("Bar")}));
        EXPECT_EQ(req.ticked,
                  (QList<bool>{row.wantTicked.selection, row.wantTicked.all, row.wantTicked.caseSensitive}));
    }

    // Cancel after unticking All: the tick stays off, the text and the remembered options stay.
    Answer_([](const DialogRequest&) {
        DialogReply r;
        r.button = DialogReply::mrCancel;
        r.values = {QStringLiteral("typed"), QStringLiteral("then")};
        r.ticked = {false, false, true};
        return r;
    });
    w->Replace();
    // The box is off while Search().replall below is still true: after a Cancel, the form's boxes
    // and the remembered options differ.
    EXPECT_FALSE(form->ckAll->isChecked());
    EXPECT_TRUE(form->ckCase->isChecked());
    EXPECT_EQ(w->Search().findstr, QStringLiteral("Foo"));
    EXPECT_TRUE(w->Search().replall);
    EXPECT_EQ(ed->Text(), QStringLiteral("@program #1:x\nx = Bar;\ny = FOO;\n."));

    // Find shares the find text: it offers what Replace used.
    Answer_(Cancel());
    w->Find();
    EXPECT_EQ(dialogs.last().values, QStringList{QStringLiteral("Foo")});
}

TEST_F(SearchTest, WithoutAnEditorFindAndReplaceAskNothing)
{
    Open(kFoo);
    Answer_(Ok({QStringLiteral("foo")}));
    w->Find(); // something to find again
    dialogs.clear();
    // Neither of these pages holds an editor. With either one active, none of the three commands
    // asks anything, Find Again included, though a search text is remembered from the Find above.
    for (TTabSheet* p : {mainPage(), verbsPage()}) {
        SCOPED_TRACE(p->Caption().toStdString());
        pages()->SetActivePage(p);
        w->Find();
        w->FindAgain();
        w->Replace();
        EXPECT_TRUE(dialogs.isEmpty());
    }
}

// The program's own dialog, no script: typed into, ticked and closed as a person would.
TEST_F(SearchTest, TheRealDialogAnswersWithItsFieldsAndTicks)
{
    ShowWindow();
    TSynEdit* ed = Open(kFoo);
    // With an empty script the request reaches the real form, shown modally, as the
    // activeModalWidget check below confirms.
    DialogSeam::SetScript({});
    TfrmReplace* form = w->ReplaceForm();
    bool shown = false;
    auto answer = [&](bool ok) {
        // Replace does not return until the form is closed, so this zero-delay timer fires inside
        // the form's own event loop while the form is up. The flag and form are captured by
        // reference and live through the test; ok is copied.
        QTimer::singleShot(0, form, [&, ok] {
            shown = QApplication::activeModalWidget() == form;
            // Empty both times: the first try is cancelled, so no search text is remembered and
            // the second opening still offers an empty field.
            EXPECT_EQ(form->eFind->text(), QStringLiteral(""));
            form->eFind->setText(QStringLiteral("foo"));
            form->eReplace->setText(QStringLiteral("bar"));
            form->ckAll->setChecked(true);
            if (ok)
                QTest::keyClick(form->eReplace, Qt::Key_Return); // OK is the default button
            else
                QTest::keyClick(form->eReplace, Qt::Key_Escape);
        });
    };
    answer(false);
    w->Replace();
    EXPECT_TRUE(shown);
    EXPECT_EQ(ed->Text(), kFoo);
    EXPECT_TRUE(form->ckAll->isChecked()) << "Cancel keeps what was ticked";
    EXPECT_TRUE(w->Search().findstr.isEmpty());

    shown = false;
    answer(true);
    w->Replace();
    EXPECT_TRUE(shown);
    EXPECT_EQ(ed->Text(), QStringLiteral("@program #1:x\nx = bar;\ny = bar;\n."));
    // After OK the form is only hidden; it is the same object that ReplaceForm hands back each
    // time.
    EXPECT_TRUE(form->isHidden());
}

// ---------------------------------------------------------------- goto line

TEST_F(SearchTest, GotoLine)
{
    ShowWindow();
    QString text = QStringLiteral("@program #1:x");
    for (int i = 1; i <= 20; ++i)
        text += QStringLiteral("\nline %1;").arg(i);
    text += QStringLiteral("\n.");
    TSynEdit* ed = Open(text); // lines 0..21
    struct Row {
        const char* name;
        int caretLine;     // gutter numbering
        const char* typed; // nullptr: Cancel
        QString wantShown;
        int wantLine;
    };
    // The dialog offers the caret's own line number. "12abc" goes to 12; "abc" and an empty answer
    // go to 0. -5 ends on the first line, and 999 or 2147483647, the largest int, end on the last
    // line, 21.
    const QList<Row> rows = {
        {"12 goes to the line numbered 12", 0, "12", "0", 12},
        {"12abc is 12", 1, "12abc", "1", 12},
        {"abc is 0", 5, "abc", "5", 0},
        {"nothing is 0", 5, "", "5", 0},
        {"-5 is the first line", 5, "-5", "5", 0},
        {"past the end is the last line", 5, "999", "5", 21},
        {"the largest number is the last line", 5, "2147483647", "5", 21},
        {"OK unchanged: start of its own line", 7, "7", "7", 7},
        {"Cancel: nothing moves", 7, nullptr, "7", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // caretLine counts from 0 as the gutter does, while SetCaretXY takes a 1-based line, hence
        // the +1. Column 3 plus a 2-character selection puts the caret at column 5.
        ed->SetCaretXY(3, row.caretLine + 1);
        ed->SetSelLength(2);
        // Ctrl+G is pressed in the command line, not in the editor. So the shortcut must work from
        // there, and Goto Line moves the editor's caret without taking the focus.
        commandLine()->setFocus();
        ProcessEvents();
        Answer_(row.typed ? Ok({QString::fromLatin1(row.typed)}) : Cancel());
        Key(commandLine(), Qt::Key_G, Qt::ControlModifier);
        const DialogRequest& req = dialogs.last();
        EXPECT_EQ(req.caption, QStringLiteral("Goto Line"));
        EXPECT_EQ(req.prompts, QStringList{QStringLiteral("Line no:")});
        EXPECT_EQ(req.values, QStringList{row.wantShown});
        // LineNo reports the caret's line in gutter numbering.
        EXPECT_EQ(w->LineNo(), row.wantLine);
        // Moved: column 1 and no selection; cancelled: the selection from column 3 to 5 stays.
        EXPECT_EQ(ed->CaretX(), row.typed ? 1 : 5);
        EXPECT_EQ(ed->SelLength(), row.typed ? 0 : 2);
        EXPECT_EQ(QApplication::focusWidget(), commandLine()) << "the focus stays";
    }
}

TEST_F(SearchTest, GotoLineWithoutAnEditorShowsZeroAndDoesNothing)
{
    TSynEdit* ed = Open(kFoo);
    ed->SetCaretXY(1, 3);
    for (TTabSheet* p : {mainPage(), verbsPage()}) {
        SCOPED_TRACE(p->Caption().toStdString());
        pages()->SetActivePage(p);
        Answer_(Ok({QStringLiteral("1")}));
        w->GotoLine();
        // With no editor the dialog offers 0, and the answer "1" moves nothing.
        EXPECT_EQ(dialogs.last().values, QStringList{QStringLiteral("0")});
        EXPECT_EQ(ed->CaretY(), 3);
    }
}

// ---------------------------------------------------------------- the editor's undoable write

TEST(SynEditUndoableWrite, OneEditThatUndoRestoresExactly)
{
    struct Row {
        const char* name;
        QString before;
        QString after;
        int wantLines;
    };
    // wantLines counts the last line even when it is empty: "" is one line, and a final break, as
    // in "abc\n", adds an empty line after it.
    const QList<Row> rows = {
        {"a change inside a line", "abc\ndef\nghi", "abc\ndXf\nghi", 3},
        {"lines added", "a\nb", "a\nx\ny\nb", 4},
        {"lines removed", "a\nx\ny\nb", "a\nb", 2},
        {"all different", "abc", "xyz", 1},
        {"to empty", "abc\ndef", "", 1},
        {"from empty", "", "abc\n", 2},
        {"a final break leaves an empty last line", "abc", "abc\n", 2},
        {"the same text repeated", "abab", "ababab", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TSynEdit ed;
        ed.SetLinesText(row.before);
        // The text is set and the mark cleared first, so Modified below can come only from the
        // undoable write.
        ed.SetModified(false);
        QSignalSpy changed(&ed, &TSynEdit::Changed);
        // Returns true when the text differs. Changed fires once per write, not once per line
        // touched, and a single undo goes back to the text before.
        EXPECT_TRUE(ed.SetTextUndoable(row.after));
        EXPECT_EQ(ed.Text(), row.after);
        EXPECT_EQ(ed.LineCount(), row.wantLines);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(ed.Modified());
        ed.undo();
        EXPECT_EQ(ed.Text(), row.before);
        EXPECT_FALSE(ed.document()->isUndoAvailable());
        ed.redo();
        EXPECT_EQ(ed.Text(), row.after);
    }
}

TEST(SynEditUndoableWrite, TheSameTextIsNoEdit)
{
    TSynEdit ed;
    ed.SetLinesText(QStringLiteral("abc\ndef"));
    ed.SetModified(false);
    QSignalSpy changed(&ed, &TSynEdit::Changed);
    // Writing the same text returns false and leaves no trace: no Changed signal, no modified mark
    // and no undo step.
    EXPECT_FALSE(ed.SetTextUndoable(QStringLiteral("abc\ndef")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(ed.Modified());
    EXPECT_FALSE(ed.document()->isUndoAvailable());
}

} // namespace

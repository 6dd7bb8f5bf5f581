// The tab commands: New Tab, Remove Tab, Clear All, Refresh and Find Verb,
// with their questions, and the verbs they fetch over the socket.
#include <QLineEdit>
#include <QPushButton>
#include <QAction>
#include <QTest>

#include "PageControl.h"
#include "SynEdit.h"
#include "FetchCommand.h"
#include "WorkspaceTestBase.h"

namespace {

class TabCommandsTest : public WorkspaceTestBase {
protected:
    // Joins obj and verb as "obj:verb" and opens a tab whose lines are "@program" plus that
    // reference, the code, then "."; for example, Verb("#1", "a") gives the lines "@program #1:a",
    // "return 1;", "." and the caption "#1:a".
    TTabSheet* Verb(const char* obj, const char* verb, const QStringList& code = {"return 1;"})
    {
        const QString ref = QString::fromLatin1(obj) + QLatin1Char(':') + QString::fromLatin1(verb);
        QStringList lines{QStringLiteral("@program ") + ref};
        lines << code << QStringLiteral(".");
        return OpenVerb(ref, lines);
    }
    void Modify(TTabSheet* page)
    {
        // The page must be in front first, because the keys go to its editor and the tests read
        // the modified mark from this same page.
        pages()->SetActivePage(page);
        // In the code, not the header line: the header names the verb.
        QTest::keyClick(EditorOf(page), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(EditorOf(page), QStringLiteral("x"));
        // A trailing '*' is the modified mark that the later caption checks look for, as in
        // "#1:b*".
        ASSERT_TRUE(page->Caption().endsWith(QLatin1Char('*')));
    }
    // Sends a command after whatever the test did, so anything sent before has arrived.
    QByteArray SentBy(qsizetype mark)
    {
        commandLine()->setText(QStringLiteral("look"));
        w->SendCommand(sendButton());
        EXPECT_TRUE(WaitReceived("look\n", mark));
        QByteArray got = ReceivedSince(mark);
        // The marker command "look\n" is exactly 5 bytes, so chopping 5 leaves only what earlier
        // steps sent after mark, and an empty result means they sent nothing.
        got.chop(5);
        return got;
    }
};

TEST_F(TabCommandsTest, RemoveTabRemovesCodeTabsOnlyAndAsksWhenModified)
{
    StartLoggedIn();
    TTabSheet* dump = w->AddTab(QStringLiteral("Dump"), QStringLiteral("text\r\n"), 0);
    TTabSheet* a = Verb("#1", "a");
    TTabSheet* b = Verb("#1", "b");
    // Main, Verbs and the Dump tab stay.
    for (TTabSheet* page : {mainPage(), verbsPage(), dump}) {
        pages()->SetActivePage(page);
        removeTabAction()->trigger();
    }
    // TabCaptions leaves Main and Verbs out, so this list shows that all three added tabs
    // survived.
    EXPECT_EQ(TabCaptions(), (QStringList{"Dump", "#1:a", "#1:b"}));
    // Unmodified: gone without a question.
    pages()->SetActivePage(a);
    removeTabAction()->trigger();
    EXPECT_EQ(TabCaptions(), (QStringList{"Dump", "#1:b"}));
    // No dialog was recorded, so an unmodified tab is removed without any question.
    EXPECT_TRUE(dialogs.isEmpty());
    // Modified: the question, Cancel keeps it, OK removes it.
    Modify(b);
    // The reply is queued before the trigger, because the question is answered from inside the
    // action.
    Answer_(Cancel());
    removeTabAction()->trigger();
    // One dialog in total: only the modified tab asked.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("Delete modified tab?"));
    EXPECT_EQ(dialogs[0].messageKind, DialogRequest::mtConfirmation);
    EXPECT_EQ(dialogs[0].buttons, DialogRequest::mbOKCancel);
    EXPECT_EQ(TabCaptions(), (QStringList{"Dump", "#1:b*"}));
    Answer_(Ok());
    removeTabAction()->trigger();
    EXPECT_EQ(TabCaptions(), QStringList{"Dump"});
}

// The question's nested loop keeps serving the socket: a tab that a reply
// brings to the front meanwhile is not the one removed.
TEST_F(TabCommandsTest, RemoveTabRemovesThePageThatWasInFrontWhenAsked)
{
    StartLoggedIn();
    TTabSheet* a = Verb("#1", "a");
    TTabSheet* b = Verb("#1", "b");
    Modify(a);
    // While the question is open, the reply moves b to the front; a, which was in front when the
    // question was asked, is the one removed.
    Answer_([&](const DialogRequest&) {
        pages()->SetActivePage(b);
        DialogReply r;
        r.button = DialogReply::mrOk;
        return r;
    });
    removeTabAction()->trigger();
    EXPECT_EQ(TabCaptions(), QStringList{"#1:b"});
}

TEST_F(TabCommandsTest, ClearAllAsksOnceAndKeepsTheDumpTab)
{
    StartLoggedIn();
    w->AddTab(QStringLiteral("Dump"), QStringLiteral("text\r\n"), 0);
    TTabSheet* a = Verb("#1", "a");
    Verb("#1", "b");
    // The router's verb list is filled too, so the test can check whether Clear All empties it.
    w->Router().Verbs().Add(QStringLiteral("#1:a"));
    w->Router().Verbs().Add(QStringLiteral("#1:b"));
    Modify(a);
    Answer_(Cancel());
    clearAction()->trigger();
    // Only one of the tabs is modified, and the question comes once for the whole clear.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("Discard modified tabs?"));
    EXPECT_EQ(dialogs[0].buttons, DialogRequest::mbOKCancel);
    EXPECT_EQ(TabCaptions(), (QStringList{"Dump", "#1:a*", "#1:b"}));
    // Cancel leaves both the tabs and the router's verb list untouched.
    EXPECT_EQ(w->Router().Verbs().size(), 2);
    Answer_(Ok());
    clearAction()->trigger();
    EXPECT_EQ(TabCaptions(), QStringList{"Dump"});
    EXPECT_TRUE(w->Router().Verbs().isEmpty());
    // Nothing modified: no question.
    Verb("#1", "c");
    clearAction()->trigger();
    EXPECT_EQ(dialogs.size(), 2);
    EXPECT_EQ(TabCaptions(), QStringList{"Dump"});
}

TEST_F(TabCommandsTest, NewTabSelectsAnOpenVerbFetchesOthersAndRejectsNonsense)
{
    StartLoggedIn();
    w->show();
    TTabSheet* foo = Verb("#12", "foo", {"first;", "second;"});
    pages()->SetActivePage(mainPage());
    // The mark is taken after foo was opened, so SentBy sees only what New Tab sends.
    qsizetype mark = peer.Received().size();

    // "#12:FOO" differs in case from the open "#12:foo", yet that tab is brought to the front and
    // nothing is fetched.
    Answer_(Ok({QStringLiteral("#12:FOO")}));
    newTabAction()->trigger();
    EXPECT_EQ(dialogs.last().caption, QStringLiteral("New Tab"));
    EXPECT_EQ(dialogs.last().prompts, QStringList{QStringLiteral("Enter obj:verb")});
    EXPECT_EQ(dialogs.last().values, QStringList{QString()});
    EXPECT_EQ(pages()->ActivePage(), foo);
    // The caret at the start of the code, nothing selected.
    EXPECT_EQ(EditorOf(foo)->CaretY(), 2);
    EXPECT_EQ(ShownLine(EditorOf(foo)), QStringLiteral("<nothing marked>"));
    EXPECT_TRUE(SentBy(mark).isEmpty());

    // An entry with no colon is rejected with a warning that has only a Cancel button.
    Answer_(Ok({QStringLiteral("foo")}));
    newTabAction()->trigger();
    ASSERT_EQ(MessagesShown(), QStringList{QStringLiteral("Invalid syntax")});
    EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtWarning);
    EXPECT_EQ(dialogs.last().buttons, DialogRequest::mbCancel);

    Answer_(Cancel());
    newTabAction()->trigger();
    // Cancelling the prompt adds no message to the one already shown.
    EXPECT_EQ(MessagesShown().size(), 1);

    mark = peer.Received().size();
    Answer_(Ok({QStringLiteral("#12:bar")}));
    newTabAction()->trigger();
    // A verb that is not open is fetched; the fetches list records what the peer served.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return fetches.contains(QStringLiteral("#12:bar")); }));
    // chopped(1) drops the command's final newline before IsFetchOf checks the object and the
    // verb.
    EXPECT_TRUE(IsFetchOf(SentBy(mark).chopped(1), QStringLiteral("#12"), QStringLiteral("bar")));
}

TEST_F(TabCommandsTest, RefreshRefetchesTheHeaderVerbWithoutAsking)
{
    StartLoggedIn();
    // verbCode is what the peer serves for this verb, so the refresh brings in code that differs
    // from what the tab holds.
    verbCode.insert(QStringLiteral("#97:testverb"), {"x = 3;", "return x;"});
    TTabSheet* page = Verb("#97", "testverb", {"x = 1;"});
    Modify(page);
    ASSERT_TRUE(EditorOf(page)->Modified());
    refreshAction()->trigger();
    // Four lines are the header, the two served code lines and ".".
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return EditorOf(page)->Lines().size() == 4; }));
    EXPECT_EQ(fetches, QStringList{QStringLiteral("#97:testverb")});
    EXPECT_EQ(EditorOf(page)->Lines(), (QStringList{"@program #97:testverb", "x = 3;", "return x;", "."}));
    EXPECT_TRUE(dialogs.isEmpty());
    // The tab's text is replaced where it is; no second tab is opened.
    EXPECT_EQ(TabCaptions().size(), 1);
    // The text is what the server has: no mark. Undo brings the edits back, and the mark.
    EXPECT_FALSE(EditorOf(page)->Modified());
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:testverb"));
    EditorOf(page)->undo();
    EXPECT_TRUE(EditorOf(page)->Modified());
    EditorOf(page)->redo();
    EXPECT_FALSE(EditorOf(page)->Modified());
}

TEST_F(TabCommandsTest, RefreshSendsNothingWithoutAUsableHeader)
{
    StartLoggedIn();
    TTabSheet* dump = w->AddTab(QStringLiteral("Dump"), QStringLiteral("@program #1:x\r\n.\r\n"), 0);
    TTabSheet* noColon = OpenVerb(QStringLiteral("odd"), {"@program nothing", "."});
    TTabSheet* control = OpenVerb(QStringLiteral("ctl"), {QStringLiteral("@program #1:a\x01" "b"), "."});
    const qsizetype mark = peer.Received().size();
    // Main has no header, Dump is not a code tab, "nothing" has no colon, and the last header
    // holds a control character; none of these sends a fetch.
    for (TTabSheet* page : {mainPage(), dump, noColon, control}) {
        pages()->SetActivePage(page);
        refreshAction()->trigger();
    }
    EXPECT_TRUE(SentBy(mark).isEmpty());
}

TEST_F(TabCommandsTest, FindVerbMovesTheMatchToTheFront)
{
    StartLoggedIn();
    w->show();
    Verb("#12", "foobar");
    Verb("#7", "other");
    TTabSheet* foo = Verb("#12", "foo", {"first;"});
    pages()->SetActivePage(mainPage());

    // "FOO" matches the verb of "#12:foo" regardless of case, and not "foobar", so the match is on
    // the whole verb name.
    Answer_(Ok({QStringLiteral("FOO")}));
    findTabAction()->trigger();
    EXPECT_EQ(dialogs.last().caption, QStringLiteral("Verb"));
    EXPECT_EQ(dialogs.last().prompts, QStringList{QStringLiteral("Enter verb")});
    EXPECT_EQ(pages()->ActivePage(), foo);
    // The match is moved to the first tab position, so the captions are reordered with foo first.
    EXPECT_EQ(pages()->IndexOf(foo), TWorkspace::kFirstTab);
    EXPECT_EQ(TabCaptions(), (QStringList{"#12:foo", "#12:foobar", "#7:other"}));
    EXPECT_EQ(EditorOf(foo)->CaretY(), 2);
    EXPECT_EQ(ShownLine(EditorOf(foo)), QStringLiteral("<nothing marked>"));
    EXPECT_EQ(w->LastVerb(), QStringLiteral("FOO"));

    // The last entry is offered again; no match changes nothing; Cancel keeps the entry.
    pages()->SetActivePage(mainPage());
    // "oth" is only part of "other", so nothing matches and the tabs keep their order.
    Answer_(Ok({QStringLiteral("oth")}));
    findTabAction()->trigger();
    EXPECT_EQ(dialogs.last().values, QStringList{QStringLiteral("FOO")});
    EXPECT_EQ(pages()->ActivePage(), mainPage());
    EXPECT_EQ(TabCaptions(), (QStringList{"#12:foo", "#12:foobar", "#7:other"}));
    Answer_(Cancel());
    findTabAction()->trigger();
    // The offered value is "oth", so even an entry that matched nothing is remembered.
    EXPECT_EQ(dialogs.last().values, QStringList{QStringLiteral("oth")});
    EXPECT_EQ(w->LastVerb(), QStringLiteral("oth"));
}

// A dumped tab's header came from the server: Refresh sends its object only
// when it is an object number.
TEST_F(TabCommandsTest, RefreshSendsADumpedHeadersObjectOnlyAsAnObjectNumber)
{
    StartLoggedIn();
    // "$thing" is not an object number, so this header's object is not sent.
    TTabSheet* named = w->AddTab(QStringLiteral("foo"), QStringLiteral("@program $thing:foo\r\nreturn 1;\r\n.\r\n"), 1);
    // "#1;2" starts like an object number but has more after it, and it is not sent either.
    TTabSheet* crafted = w->AddTab(QStringLiteral("bar"), QStringLiteral("@program #1;2:bar\r\n.\r\n"), 1);
    const qsizetype mark = peer.Received().size();
    for (TTabSheet* page : {named, crafted}) {
        pages()->SetActivePage(page);
        refreshAction()->trigger();
    }
    EXPECT_TRUE(SentBy(mark).isEmpty());
    // Each skipped page leaves one "Not refreshed" debug line.
    EXPECT_EQ(DebugLines().filter(QStringLiteral("Not refreshed")).size(), 2);
}

// A new verb's tab opens on an empty line 1 with the caret there: what is
// typed never joins the doc string or the closing ".", and F5 then compiles
// it without a question.
TEST_F(TabCommandsTest, ANewVerbOpensOnAnEmptyLineToTypeIn)
{
    StartLoggedIn();
    w->show();
    // The entry names the verb "#97:fresh", followed by further words.
    Answer_(Ok({QStringLiteral("#97:fresh this none this")}));
    newVerbAction()->trigger();
    // Polls for up to 12 simulated seconds, each time processing events for up to 300 ms, until
    // the new tab's editor exists.
    for (int i = 0; i < 12 && !EditorOf(QStringLiteral("#97:fresh")); ++i) {
        TickSecond();
        TestMooPeer::WaitFor([&] {
            ProcessEvents();
            return EditorOf(QStringLiteral("#97:fresh")) != nullptr;
        }, 300);
    }
    TSynEdit* ed = EditorOf(QStringLiteral("#97:fresh"));
    ASSERT_NE(ed, nullptr) << TabCaptions().join(QLatin1Char(',')).toStdString();
    // The layout is header, an empty line to type on, the doc string, then ".".
    EXPECT_EQ(ed->Lines(), (QStringList{"@program #97:fresh", "", "\"#97:fresh\";", "."}));
    EXPECT_EQ(ed->CaretY(), 2);
    EXPECT_FALSE(TWorkspace::IsModified(TTabSheet::Of(ed)));
    QTest::keyClicks(ed, QStringLiteral("return 1;"));
    // Line() counts from 0, so index 1 is the empty line that the caret was on.
    EXPECT_EQ(ed->Line(1), QStringLiteral("return 1;"));
    const qsizetype before = uploads.size();
    compileAction()->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        ProcessEvents();
        return uploads.size() > before;
    }));
    // The compile must finish before its upload and the dialogs are checked.
    ASSERT_TRUE(WaitVerdicts());
    EXPECT_TRUE(uploads.last().contains("\nreturn 1;\n"));
    // No conflict question was raised on the compile.
    for (const DialogRequest& d : dialogs)
        EXPECT_NE(d.kind, DialogRequest::Conflict);
    // After the upload the tab no longer counts as modified.
    EXPECT_FALSE(TWorkspace::IsModified(TTabSheet::Of(ed)));
}

} // namespace

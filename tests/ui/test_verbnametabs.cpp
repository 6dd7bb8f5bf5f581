// Verbs with unusual names through the window, against the test MOO peer's
// world made as the real servers made it (tests/data/moo/v*_verbnames_*):
// each verb is listed as its names, opens as itself, and F5 programs it and
// nothing else.
#include <QAction>
#include <QTest>

#include <algorithm>

#include "../core/Transcript.h"
#include "FakeMoo.h"
#include "MooValue.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TestMooPeer.h"
#include "WindowTestBase.h"

namespace {

// The objects of v1_verbnames_make, each verb's code as the script set it.
void MakeWorld(FakeMoo& moo)
{
    moo.AddObject(97, QStringLiteral("Pusher"), 5);
    moo.AddObject(98, QStringLiteral("Starry"), 5);
    moo.AddObject(99, QStringLiteral("Scratch"), 5);
    moo.AddVerb(97, QStringLiteral("pu*sh"), {QStringLiteral("\"push\";")});
    moo.AddVerb(97, QStringLiteral("p*ut"), {QStringLiteral("return 1 / 0;")});
    moo.AddVerb(97, QStringLiteral("*foo"), {QStringLiteral("\"foo\";")});
    moo.AddVerb(97, QStringLiteral("r s"), {QStringLiteral("return 2 / 0;")});
    moo.AddVerb(98, QStringLiteral("*"), {QStringLiteral("\"star\";")});
    moo.AddVerb(98, QStringLiteral("q\"uote"), {QStringLiteral("\"quote\";")});
    moo.AddVerb(98, QStringLiteral("a b c"), {QStringLiteral("\"abc\";")});
    moo.AddVerb(99, QStringLiteral("quote this none this"), {}, QStringLiteral("none none none")).programmed = false;
    moo.AddVerb(99, QStringLiteral("x\\y"), {}).programmed = false;
    moo.AddVerb(99, QStringLiteral("k,l m"), {}).programmed = false;
}

QStringList AnswerLines(const QByteArray& answer)
{
    QStringList lines = QString::fromLatin1(answer).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Each write of a transcript (its commands, then the lines received until the
// next write) answered by the world; `compare` picks the writes it models.
int Replay(FakeMoo& moo, const QString& name, const std::function<bool(const QStringList&)>& compare)
{
    const QList<transcript::Event> events = transcript::Conversation(name);
    int compared = 0;
    for (qsizetype i = 0; i < events.size();) {
        QStringList commands, received;
        for (; i < events.size() && events[i].sent; ++i)
            commands << events[i].text;
        for (; i < events.size() && !events[i].sent; ++i)
            received << events[i].text;
        if (commands.isEmpty() || !compare(commands))
            continue;
        QStringList answered;
        for (const QString& c : commands)
            answered << AnswerLines(moo.Answer(c.toLatin1()));
        EXPECT_EQ(answered.join(QLatin1Char('\n')).toStdString(), received.join(QLatin1Char('\n')).toStdString())
            << name.toStdString() << ": " << commands.first().left(80).toStdString();
        ++compared;
    }
    return compared;
}

class VerbNamesPeer : public ::testing::TestWithParam<const char*> {};

// LambdaCore's @program by a name and by a place, as the servers answered.
TEST_P(VerbNamesPeer, ProgramsAsLambdaCoreDid)
{
    FakeMoo moo;
    MakeWorld(moo);
    const int compared = Replay(moo, QString::fromLatin1(GetParam()) + QStringLiteral("v3_verbnames_program"),
                                [](const QStringList& c) { return c.first().startsWith(QLatin1String("@program")); });
    EXPECT_EQ(compared, 12);
    // The server listed every code after each upload; the world holds the last list.
    std::optional<MooValue> last;
    for (const QString& l : transcript::Lines(QString::fromLatin1(GetParam()) + QStringLiteral("v3_verbnames_program")))
        if (l.startsWith(QLatin1String("=> {{")))
            last = ReadEvalReply(l);
    ASSERT_TRUE(last.has_value());
    QStringList listed, held;
    for (const MooValue& code : last->AsList())
        listed << code.AsList().at(0).AsStr();
    for (int obj : {97, 98})
        for (int i = 0; i < 3; ++i)
            held << moo.Find(obj)->verbs.at(i).code;
    EXPECT_EQ(held, listed);
}

// The program's fetch, answered as the servers answered it.
TEST_P(VerbNamesPeer, FetchesAsTheServersAnswered)
{
    FakeMoo moo;
    MakeWorld(moo);
    moo.Find(97)->verbs[0].code = {QStringLiteral("\"pu*sh is push\";")};
    moo.Find(97)->verbs[1].code = {QStringLiteral("\"p*ut is put\";")};
    moo.Find(97)->verbs[2].code = {QStringLiteral("\"foo reaches *foo\";")};
    moo.Find(98)->verbs[0].code = {QStringLiteral("\"a by name\";")};
    moo.Find(98)->verbs[1].code = {QStringLiteral("\"q-quote by place\";")};
    moo.Find(98)->verbs[2].code = {QStringLiteral("\"abc by place\";")};
    // $thing's verbs have no code in the world, and #99's first verb other permissions.
    const int compared = Replay(moo, QString::fromLatin1(GetParam()) + QStringLiteral("v4_verbnames_fetch"),
                                [](const QStringList& c) {
                                    return c.size() == 1
                                        && (c.first().startsWith(QLatin1String(";;try o = #97;"))
                                            || c.first().startsWith(QLatin1String(";;try o = #98;"))
                                            || (c.first().startsWith(QLatin1String(";;try o = #99;"))
                                                && !c.first().contains(QLatin1String("v = \"quote\""))));
                                });
    EXPECT_EQ(compared, 17); // #97's look_self among them: the world's #1 holds it
    // And the listings of the objects as they were made.
    const QStringList made = transcript::Lines(QString::fromLatin1(GetParam()) + QStringLiteral("v1_verbnames_make"));
    for (int obj : {97, 98, 99}) {
        const QString listing = QStringLiteral(";verbs(#%1) => ").arg(obj);
        const auto it = std::find_if(made.begin(), made.end(), [&](const QString& l) { return l.startsWith(listing); });
        ASSERT_NE(it, made.end());
        EXPECT_EQ(AnswerLines(moo.Answer(QStringLiteral("@verbs #%1").arg(obj).toLatin1())), QStringList{*it});
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, VerbNamesPeer, ::testing::Values("", "toast/"),
                         [](const auto& p) { return std::string(*p.param ? "ToastStunt" : "LambdaMOO"); });

// ---------------------------------------------------------------- the window

class VerbNamesTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        MakeWorld(moo);
        moo.Attach(peer);
    }

    void StartLoggedIn()
    {
        WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\nLogin=connect Wizard\n");
        NewWindow();
        w->resize(1000, 700);
        Tick(); // the start-up closure connects
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
        TickSecond(); // the login leaves
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.startsWith(QLatin1String("There is new news")); }));
    }
    void TickSecond()
    {
        AdvanceMs(1000);
        Tick();
    }
    // Ticks until the queue is empty and no reply is owed.
    bool Settle()
    {
        for (int i = 0; i < 40; ++i) {
            const bool idle = w->Stream().Queued().isEmpty() && w->Router().OwedReplies() == 0
                && w->Router().OwedFetches() == 0 && w->Router().OwedVerdicts() == 0;
            if (idle)
                return true;
            TickSecond();
            TestMooPeer::WaitFor([&] { return w->Router().OwedFetches() == 0 && w->Router().OwedReplies() == 0; }, 500);
        }
        return false;
    }
    void GetVerbs(const QString& obj)
    {
        Answer_(Ok({obj}));
        verbsAction()->trigger();
        ProcessEvents();
        ASSERT_TRUE(Settle());
        ProcessEvents();
    }
    QStringList RowVerbs(const QString& obj) const
    {
        QStringList out;
        for (int i = 0; i < verbList()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = verbList()->topLevelItem(i);
            if (it->text(0) == obj)
                out << it->text(2);
        }
        out.sort();
        return out;
    }
    // A double click on the verb's row; the tab in front once it is open.
    TTabSheet* Open(const QString& obj, const QString& names)
    {
        QTreeWidgetItem* row = RowOf(obj, names);
        EXPECT_NE(row, nullptr) << (obj + QLatin1Char(':') + names).toStdString();
        if (!row)
            return nullptr;
        pages()->SetActivePage(verbsPage());
        verbList()->clearSelection();
        row->setSelected(true);
        verbList()->setCurrentItem(row);
        w->OpenSelectedVerb(verbList());
        EXPECT_TRUE(Settle());
        ProcessEvents();
        return pages()->ActivePage();
    }
    // Every verb's code in the world, by "#N:names".
    QMap<QString, QStringList> Codes() const
    {
        QMap<QString, QStringList> out;
        for (auto it = moo.objects.constBegin(); it != moo.objects.constEnd(); ++it)
            for (const FakeMoo::Verb& v : it->verbs)
                out.insert(QStringLiteral("#%1:").arg(it.key()) + v.names, v.code);
        return out;
    }
    // The lines the window sent from `from` on.
    QStringList SentSince(qsizetype from) const
    {
        QStringList lines = QString::fromLatin1(peer.Received().mid(from)).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    TestMooPeer peer;
    FakeMoo moo;
};

TEST_F(VerbNamesTest, EachVerbIsListedAsItsNames)
{
    StartLoggedIn();
    GetVerbs(QStringLiteral("#98"));
    GetVerbs(QStringLiteral("#97"));
    GetVerbs(QStringLiteral("#99"));
    EXPECT_EQ(RowVerbs(QStringLiteral("#98")), (QStringList{"*", "a b c", "q\"uote"}));
    EXPECT_EQ(RowVerbs(QStringLiteral("#97")), (QStringList{"*foo", "p*ut", "pu*sh", "r s"}));
    EXPECT_EQ(RowVerbs(QStringLiteral("#99")), (QStringList{"k,l m", "quote this none this", "x\\y"}));
    EXPECT_EQ(verbList()->topLevelItemCount(), 10);
    EXPECT_TRUE(MessagesShown().isEmpty());
}

struct NameCase {
    const char* label;
    int obj;
    const char* names;   // the row
    const char* caption; // the tab
    const char* header;  // its line 0
    const char* sent;    // line 0 as F5 sends it
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class VerbNamesEachTest : public VerbNamesTest, public ::testing::WithParamInterface<NameCase> {};

// Opened from its row, the verb's tab shows that verb; F5 programs it and no other.
TEST_P(VerbNamesEachTest, OpensAsItselfAndCompilesIntoItself)
{
    const NameCase& c = GetParam();
    const QString obj = QStringLiteral("#%1").arg(c.obj);
    const QString names = QString::fromUtf8(c.names);
    StartLoggedIn();
    GetVerbs(QStringLiteral("#97"));
    GetVerbs(QStringLiteral("#98"));
    GetVerbs(QStringLiteral("#99"));
    const int rows = verbList()->topLevelItemCount();

    TTabSheet* page = Open(obj, names);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Caption(), QString::fromUtf8(c.caption));
    TSynEdit* ed = EditorOf(page);
    QStringList expected{QString::fromUtf8(c.header)};
    expected << Codes().value(obj + QLatin1Char(':') + names) << QStringLiteral(".");
    EXPECT_EQ(ed->Lines(), expected);
    // The fetched verb is its row, not a second one.
    EXPECT_EQ(verbList()->topLevelItemCount(), rows);

    // Its row again: the tab comes to the front, nothing is sent.
    const qsizetype before = peer.Received().size();
    EXPECT_EQ(Open(obj, names), page);
    EXPECT_EQ(peer.Received().size(), before);

    // Changed and compiled: only this verb holds the new code.
    const QMap<QString, QStringList> codes = Codes();
    QString word = names.section(QLatin1Char(' '), 0, 0);
    word.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
    const QString code = QStringLiteral("return \"changed %1\";").arg(word);
    ed->SetTextUndoable(QStringLiteral("%1\n%2\n.").arg(QString::fromUtf8(c.header), code));
    const qsizetype sentFrom = peer.Received().size();
    const qsizetype asked = dialogs.size();
    pages()->SetActivePage(page);
    compileAction()->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return moo.commands.size() > 0 && Codes() != codes; }));
    ASSERT_TRUE(Settle());
    ProcessEvents();
    QMap<QString, QStringList> after = codes;
    after[obj + QLatin1Char(':') + names] = QStringList{code};
    EXPECT_EQ(Codes(), after);
    // No question: the server's copy checked before the upload was this very verb.
    for (qsizetype i = asked; i < dialogs.size(); ++i) {
        EXPECT_NE(dialogs.at(i).kind, DialogRequest::Conflict);
        EXPECT_FALSE(dialogs.at(i).text.contains(QLatin1String("Not compiled"))) << dialogs.at(i).text.toStdString();
    }
    EXPECT_TRUE(SentSince(sentFrom).contains(QString::fromUtf8(c.sent)));
    EXPECT_FALSE(ed->Modified());
}

INSTANTIATE_TEST_SUITE_P(
    Names, VerbNamesEachTest,
    ::testing::Values(NameCase{"PushBesidePut", 97, "pu*sh", "#97:pu*sh", "@program #97:pu*sh", "@program #97:pu*sh"},
                      NameCase{"PutBesidePush", 97, "p*ut", "#97:p*ut", "@program #97:p*ut", "@program #97:p*ut"},
                      NameCase{"LeadingStar", 97, "*foo", "#97:*foo", "@program #97:*foo", "@program #97:foo"},
                      NameCase{"TwoNames", 97, "r s", "#97:r", "@program #97:r", "@program #97:r"},
                      NameCase{"Star", 98, "*", "#98:\"*\"", "@program #98:*", "@program #98:*"},
                      NameCase{"QuoteAfterTheStar", 98, "q\"uote", "#98:q\"uote", "@program #98:\"q\\\"uote\" (2)",
                               "@program# #98:2"},
                      NameCase{"ThreeNamesAfterTheStar", 98, "a b c", "#98:a", "@program #98:a (3)", "@program# #98:3"},
                      NameCase{"Backslash", 99, "x\\y", "#99:x\\y", "@program #99:\"x\\\\y\"", "@program #99:\"x\\\\y\""},
                      NameCase{"Comma", 99, "k,l m", "#99:k,l", "@program #99:k,l", "@program #99:k,l"}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return std::string(p.param.label); });

// A verb that another verb shadows is typed in as its names: New Tab finds it.
TEST_F(VerbNamesTest, NewTabOpensTheVerbItNames)
{
    StartLoggedIn();
    for (const auto& [typed, caption] : {std::pair{"#98:*", "#98:\"*\""}, std::pair{"#98:\"q\\\"uote\"", "#98:q\"uote"},
                                         std::pair{"#98:\"a b c\"", "#98:a"}, std::pair{"#97:push", "#97:pu*sh"}}) {
        SCOPED_TRACE(typed);
        Answer_(Ok({QString::fromUtf8(typed)}));
        newTabAction()->trigger();
        ASSERT_TRUE(Settle());
        ProcessEvents();
        EXPECT_EQ(pages()->ActivePage()->Caption(), QString::fromUtf8(caption));
    }
    EXPECT_EQ(TabCaptions(), (QStringList{"#98:\"*\"", "#98:q\"uote", "#98:a", "#97:pu*sh"}));
    EXPECT_TRUE(MessagesShown().isEmpty());
}

// "pu" is no name of pu*sh or p*ut: neither tab is its tab, and a traceback
// of p*ut shows p*ut's.
TEST_F(VerbNamesTest, TabsAreFoundByWholeNames)
{
    StartLoggedIn();
    GetVerbs(QStringLiteral("#97"));
    TTabSheet* push = Open(QStringLiteral("#97"), QStringLiteral("pu*sh"));
    TTabSheet* put = Open(QStringLiteral("#97"), QStringLiteral("p*ut"));
    ASSERT_NE(push, put);
    EXPECT_EQ(w->Workspace().EditorOfVerb(QStringLiteral("#97"), QStringLiteral("pu")), nullptr);
    EXPECT_EQ(w->Workspace().EditorOfVerb(QStringLiteral("#97"), QStringLiteral("push")), EditorOf(push));
    EXPECT_EQ(w->Workspace().EditorOfVerb(QStringLiteral("#97"), QStringLiteral("put")), EditorOf(put));
    EXPECT_EQ(w->Workspace().EditorOfVerb(QStringLiteral("#97"), QStringLiteral("p*ut")), EditorOf(put));
    EXPECT_EQ(w->Workspace().FindVerbEditor(QStringLiteral("#97"), QStringLiteral("pu*sh")), EditorOf(push));
    EXPECT_EQ(w->Workspace().FindVerbEditor(QStringLiteral("#97"), QStringLiteral("p")), nullptr);

    // A traceback of p*ut marks p*ut's line 1, and nothing is fetched.
    const qsizetype before = peer.Received().size();
    peer.Send("#97:p*ut, line 1:  Division by zero\r\n... called from #-1:Input to EVAL, line 3\r\n"
              "... called from built-in function eval()\r\n(End of traceback)\r\n");
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.trimmed() == QLatin1String("(End of traceback)"); }));
    ProcessEvents();
    EXPECT_EQ(ShownLine(EditorOf(put)), QStringLiteral("return 1 / 0;"));
    EXPECT_NE(ShownLine(EditorOf(push)), QStringLiteral("\"push\";"));
    EXPECT_EQ(peer.Received().size(), before);
}

// Ctrl+N by a word the server matches to a verb ("pus" for pu*sh) reaches its tab; when
// the tab has unsaved work the server's code replaces it only after a
// question, and Refresh replaces it without one (Undo brings it back).
TEST_F(VerbNamesTest, AFetchByAnotherNameAsksBeforeReplacingUnsavedWork)
{
    StartLoggedIn();
    GetVerbs(QStringLiteral("#97"));
    TTabSheet* push = Open(QStringLiteral("#97"), QStringLiteral("pu*sh"));
    ASSERT_NE(push, nullptr);
    TSynEdit* ed = EditorOf(push);
    const QString typed = QStringLiteral("\"mine\";");
    ed->SetCaretXY(1, 2);
    ed->textCursor().insertText(typed + QLatin1Char('\n'));
    ASSERT_TRUE(ed->Modified());

    struct Row {
        const char* how;
        bool ok;
        bool replaced;
        int questions;
    };
    for (const Row& row : {Row{"Ctrl+N, Cancel", false, false, 1}, Row{"Ctrl+N, OK", true, true, 1},
                           Row{"Refresh", true, true, 0}}) {
        SCOPED_TRACE(row.how);
        if (!ed->Modified()) {
            ed->SetCaretXY(1, 2);
            ed->textCursor().insertText(typed + QLatin1Char('\n'));
        }
        const qsizetype shown = dialogs.size();
        if (QString::fromLatin1(row.how).startsWith(QLatin1String("Refresh"))) {
            pages()->SetActivePage(push);
            refreshAction()->trigger();
        } else {
            Answer_(Ok({QStringLiteral("#97:pus")}));
            Answer_(row.ok ? Ok() : Cancel());
            newTabAction()->trigger();
        }
        ASSERT_TRUE(Settle());
        ProcessEvents();
        ProcessEvents();
        int questions = 0;
        for (qsizetype i = shown; i < dialogs.size(); ++i)
            questions += dialogs.at(i).text.contains(QStringLiteral("Replace them with the server's code?"));
        EXPECT_EQ(questions, row.questions);
        EXPECT_EQ(TabCaptions().size(), 1);
        EXPECT_EQ(ed->Lines().contains(typed), !row.replaced);
        EXPECT_EQ(ed->Modified(), !row.replaced);
        if (row.replaced) {
            ed->undo();
            EXPECT_TRUE(ed->Lines().contains(typed)) << "Undo brings the work back";
            ed->redo();
        }
    }
}

} // namespace

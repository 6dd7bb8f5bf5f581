// The verb workflow end to end over a socket: the test MOO peer with its small
// world (FakeMoo) answers "@verbs", "@list" with the marker, the name query,
// "@verb" and "@program" as the real server does, and the window lists verbs,
// fetches them into tabs, names objects and creates verbs, on the fake clock.
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "../core/Transcript.h"
#include "FakeMoo.h"
#include "FetchCommand.h"
#include "ListView.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TestMooPeer.h"
#include "WindowTestBase.h"


namespace {


// ---------------------------------------------------------------- the peer's world against the transcripts

QStringList answerLines(const QByteArray& answer)
{
    QStringList lines = QString::fromLatin1(answer).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Commands the world does not model; their replies are not compared.
bool Unmodelled(const QString& command)
{
    static const QStringList prefixes = {QStringLiteral("connect "), QStringLiteral("@quit"),
                                         QStringLiteral("@property "), QStringLiteral("@verbs("),
                                         QStringLiteral(";#97:testverb()"), QStringLiteral(";#20.nosuchprop")};
    for (const QString& p : prefixes) {
        if (command.startsWith(p))
            return true;
    }
    return false;
}

class FakeMooReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FakeMooReplay, AnswersEveryModelledCommandAsTheRealServerDid)
{
    const QString name = QString::fromLatin1(GetParam());
    FakeMoo moo;
    // The two compile errors of e_program, as the real compiler reported them.
    moo.compiler = [](const QStringList& code) -> QStringList {
        if (code == QStringList{QStringLiteral("x = 1;"), QStringLiteral("if (x")})
            return {QStringLiteral("Line 3:  syntax error")};
        if (code == QStringList{QStringLiteral("return 1 +;"), QStringLiteral("foo(;")})
            return {QStringLiteral("Line 1:  syntax error")};
        return {};
    };
    const QList<transcript::Event> events = transcript::Conversation(name);
    int compared = 0;
    for (qsizetype i = 0; i < events.size();) {
        if (!events[i].sent) {
            ++i;
            continue;
        }
        // One write: its commands, then the lines received until the next write.
        QStringList commands;
        for (; i < events.size() && events[i].sent; ++i)
            commands << events[i].text;
        QStringList received;
        for (; i < events.size() && !events[i].sent; ++i)
            received << events[i].text;
        bool skip = false;
        QStringList answered;
        for (const QString& c : commands) {
            skip = skip || Unmodelled(c);
            answered << answerLines(moo.Answer(c.toLatin1()));
        }
        if (skip)
            continue;
        EXPECT_EQ(answered.join(QLatin1Char('\n')).toStdString(), received.join(QLatin1Char('\n')).toStdString())
            << name.toStdString() << ": " << commands.join(QStringLiteral(" | ")).toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, FakeMooReplay,
                         ::testing::Values("b_verbs", "c_list", "c3_list_prep_header", "d_eval_name", "e_program"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST(FakeMooNames, VerbNamesMatchAsTheServerMatchesThem)
{
    struct Case {
        const char* names;
        const char* word;
        bool matches;
    };
    const Case cases[] = {
        {"g*et t*ake", "g", true},   {"g*et t*ake", "get", true},     {"g*et t*ake", "gets", false},
        {"g*et t*ake", "g*et", false}, {"g*et t*ake", "TAKE", true},  {"foo*", "foobar", true},
        {"foo*", "fo", false},       {"widget", "wid", false},        {"wid*get gadget", "gadget", true},
        {"@list*#", "@list", true},  {"@list*#", "@list*#", false},
        // the server's own table (v2_verbnames_match)
        {"*", "zzz", true},          {"*", "", true},                 {"*foo", "foo", true},
        {"*foo", "*foo", false},     {"pu*sh", "pu", true},           {"p*ut", "pu", true},
        {"p*ut", "push", false},     {"r s", "r s", false},           {"q\"uote", "q\"uote", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FakeMoo::NameMatches(QString::fromLatin1(c.names), QString::fromLatin1(c.word)), c.matches)
            << c.names << " / " << c.word;
}

// ---------------------------------------------------------------- the window

class VerbsTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        moo.Attach(peer);
    }

    // A window connected to the peer; with a login, the resting examiner is installed.
    void StartConnected(const QString& login = {})
    {
        QByteArray ini = "[Connection]\nServer=" + peer.Address().toUtf8() + "\n";
        if (!login.isEmpty())
            ini += "Login=" + login.toUtf8() + "\n";
        WriteIni(ini);
        NewWindow();
        w->resize(1000, 700);
        Tick(); // the start-up closure connects
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
        // The welcome text is in before the test asks anything.
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.startsWith(QLatin1String("You will probably")); }));
        if (!login.isEmpty()) {
            TickSecond(); // the login leaves
            ASSERT_TRUE(WaitReceived(login.toLatin1() + "\n"));
            ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.startsWith(QLatin1String("There is new news")); }));
        }
        sentBefore = peer.Received().size();
    }

    void TickSecond()
    {
        AdvanceMs(1000);
        Tick();
    }
    bool WaitReceived(const QByteArray& bytes)
    {
        return TestMooPeer::WaitFor([&] { return peer.Received().contains(bytes); });
    }
    // Waits until no reply of the kind is owed any more (it was read).
    bool WaitDone(Reader reader)
    {
        return TestMooPeer::WaitFor([&] { return Reading() != reader; });
    }
    // Waits until every fetch has its reply.
    bool WaitFetched()
    {
        return TestMooPeer::WaitFor([&] { return w->Router().OwedFetches() == 0; });
    }
    // What the window sent since StartConnected, line by line.
    // A name query is shown as ";#5.name", the object it asks about: its
    // token differs from run to run.
    static QString Shown(const QString& command)
    {
        const std::optional<NameRequest> q = ParseNameQuery(command);
        return q ? QLatin1Char(';') + q->obj + QStringLiteral(".name") : command;
    }
    QList<QByteArray> SentLines() const
    {
        QList<QByteArray> lines = peer.Received().mid(sentBefore).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QByteArray& l : lines)
            l = Shown(QString::fromLatin1(l)).toLatin1();
        return lines;
    }
    QStringList Queue() const
    {
        QStringList out;
        for (const OutgoingStream::Entry& e : w->Stream().Queued())
            out << Shown(e.text);
        return out;
    }

    // Get Verbs for obj, answered and read.
    void GetVerbs(const QString& obj)
    {
        Answer_(Ok({obj}));
        verbsAction()->trigger();
        ProcessEvents();
        // Its reader is installed when the command leaves, behind the replies owed before it.
        for (int i = 0; i < 10 && Queue().contains(QStringLiteral("@verbs ") + obj); ++i) {
            TickSecond();
            ProcessEvents();
        }
        ASSERT_TRUE(WaitDone(Reader::Verbs));
        ProcessEvents();
    }
    // Lets the queued name queries leave, one a tick, and their replies be read.
    void AnswerNames()
    {
        for (int i = 0; i < 20 && (!w->Stream().Queued().isEmpty() || w->Router().PendingNameQueries() > 0); ++i) {
            const int pending = w->Router().PendingNameQueries();
            TickSecond();
            if (pending > 0)
                TestMooPeer::WaitFor([&] { return w->Router().PendingNameQueries() < pending; }, 2000);
        }
        ProcessEvents();
    }
    // A fetch through FindVerb, read to its end.
    void Fetch(const QString& obj, const QString& verb, int lno = 0)
    {
        w->FindVerb(obj, verb, lno);
        if (w->Router().OwedFetches() > 0) {
            ASSERT_TRUE(WaitFetched());
        }
        ProcessEvents();
    }

    struct Row {
        QString obj, name, verb, detail;
        bool operator==(const Row&) const = default;
    };
    QList<Row> Rows() const
    {
        QList<Row> rows;
        for (int i = 0; i < verbList()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = verbList()->topLevelItem(i);
            rows.append({it->text(0), it->text(1), it->text(2), it->text(3)});
        }
        return rows;
    }
    QStringList RowKeys() const
    {
        QStringList out;
        for (const Row& r : Rows())
            out << r.obj + QLatin1Char(':') + r.verb;
        return out;
    }
    // The code of a verb of the world, as a fetched tab shows it.
    QStringList TabLines(int obj, const QString& header, const QString& word)
    {
        FakeMoo::Verb* v = moo.FindVerb(obj, word);
        EXPECT_NE(v, nullptr);
        QStringList lines{header};
        if (v)
            lines << v->code;
        lines << QStringLiteral(".");
        return lines;
    }

    TestMooPeer peer;
    FakeMoo moo;
    qsizetype sentBefore = 0;
};

TEST_F(VerbsTest, GetVerbsListsTheObjectsVerbsWithItsName)
{
    StartConnected();
    Answer_(Ok({QStringLiteral("#5")}));
    verbsAction()->trigger();
    ProcessEvents();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].kind, DialogRequest::InputQuery);
    EXPECT_EQ(dialogs[0].caption, QStringLiteral("Verbs"));
    EXPECT_EQ(dialogs[0].prompts, QStringList{QStringLiteral("Load Verb list for object:")});
    EXPECT_EQ(dialogs[0].values, QStringList{QString()});
    EXPECT_EQ(w->DumpObject(), QStringLiteral("#5"));
    // Queued, not sent: it leaves on the next tick, and only then is its reply awaited.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("@verbs #5")});
    EXPECT_EQ(Reading(), Reader::Resting);
    EXPECT_TRUE(SentLines().isEmpty());

    TickSecond();
    ASSERT_TRUE(WaitDone(Reader::Verbs));
    EXPECT_EQ(SentLines(), QList<QByteArray>{"@verbs #5"});
    // Each verb under all its names, as the server holds them.
    const QStringList verbs = {QStringLiteral("d*rop th*row"), QStringLiteral("examine_key"), QStringLiteral("g*et t*ake"),
                               QStringLiteral("gi*ve ha*nd"), QStringLiteral("moveto"),
                               QStringLiteral("take_failed_msg take_succeeded_msg otake_failed_msg otake_succeeded_msg "
                                              "drop_failed_msg drop_succeeded_msg odrop_failed_msg odrop_succeeded_msg")};
    QList<Row> expected;
    for (const QString& v : verbs)
        expected.append({QStringLiteral("#5"), QString(), v, QStringLiteral("No Help")});
    EXPECT_EQ(Rows(), expected);
    // The name query waits in the queue; its reader comes when it leaves.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral(";#5.name")});
    EXPECT_EQ(Reading(), Reader::Resting);

    AnswerNames();
    EXPECT_EQ(Reading(), Reader::Resting);
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    for (Row& r : expected)
        r.name = QStringLiteral("generic thing");
    EXPECT_EQ(Rows(), expected);
    EXPECT_TRUE(MessagesShown().isEmpty());

    // Every column is wide enough for its widest text.
    const QFontMetrics fm(verbList()->font());
    EXPECT_GE(verbList()->columnWidth(1), fm.horizontalAdvance(QStringLiteral("generic thing")));
    EXPECT_GE(verbList()->columnWidth(2), fm.horizontalAdvance(QStringLiteral("take_failed_msg")));

    // A second listing replaces the object's verbs and asks no name again;
    // the prompt shows the object asked for last.
    moo.Find(5)->verbs.removeFirst();
    GetVerbs(QStringLiteral("#5"));
    EXPECT_EQ(dialogs.last().values, QStringList{QStringLiteral("#5")});
    EXPECT_FALSE(RowKeys().contains(QStringLiteral("#5:g*et t*ake")));
    EXPECT_EQ(Rows().size(), 5);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(Reading(), Reader::Resting);

    // An object without verbs: its entries go, none come.
    moo.Find(5)->verbs.clear();
    GetVerbs(QStringLiteral("#5"));
    EXPECT_TRUE(Rows().isEmpty());

    // Cancel asks nothing of the server.
    Answer_(Cancel());
    verbsAction()->trigger();
    ProcessEvents();
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(Reading(), Reader::Resting);
}

struct RefusalCase {
    const char* name;
    const char* object;   // typed into Get Verbs
    const char* reply;    // what the server answers ("" for the world's own answer)
    const char* line;     // the line shown after "Verb not found."
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class VerbsRefusalTest : public VerbsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VerbsRefusalTest, ShowsTheErrorBoxAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    if (*c.reply) {
        const QByteArray reply = QByteArray(c.reply) + "\r\n";
        moo.AddHandler([reply](const QByteArray& l) -> std::optional<QByteArray> {
            if (l.startsWith("@verbs"))
                return reply;
            return std::nullopt;
        });
    }
    StartConnected();
    w->Router().Verbs().Add(QStringLiteral("#1:look_self"));
    w->UpdateVerbs();
    GetVerbs(QString::fromLatin1(c.object));
    // The resting examiner is in place before the box opens.
    EXPECT_EQ(Reading(), Reader::Resting);
    ASSERT_EQ(MessagesShown(), QStringList{QStringLiteral("Verb not found.\r\n") + QString::fromLatin1(c.line)});
    EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtError);
    EXPECT_EQ(dialogs.last().buttons, DialogRequest::mbCancel);
    EXPECT_EQ(RowKeys(), QStringList{QStringLiteral("#1:look_self")});
    // Nothing is built from the line: no name query leaves, ever.
    EXPECT_TRUE(Queue().isEmpty());
    const QList<QByteArray> sent = SentLines();
    for (int i = 0; i < 3; ++i)
        TickSecond();
    ProcessEvents();
    EXPECT_EQ(SentLines(), sent);
    EXPECT_EQ(sent.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, VerbsRefusalTest,
    ::testing::Values(
        RefusalCase{"MissingObject", "#99999", "", "#99999 does not exist."},
        RefusalCase{"NoSuchName", "nosuchthing", "", "I see no \"nosuchthing\" here."},
        RefusalCase{"NoArgument", "", "", "Usage:  @verbs <object>"},
        RefusalCase{"CodeInTheObject", "#1", ";verbs(#1; player:tell(\"x\"); #1) => {\"a\"}",
                    ";verbs(#1; player:tell(\"x\"); #1) => {\"a\"}"},
        RefusalCase{"NameInsteadOfNumber", "#1", ";verbs($thing) => {\"a\"}", ";verbs($thing) => {\"a\"}"},
        RefusalCase{"ControlCharacterInAVerb", "#1", ";verbs(#1) => {\"a\x01" "b\"}", ";verbs(#1) => {\"a\x01" "b\"}"}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

TEST_F(VerbsTest, DoubleClickFetchesIntoAColouredTabAndAnOpenTabOnlyComesToTheFront)
{
    StartConnected();
    GetVerbs(QStringLiteral("#5"));
    AnswerNames();
    pages()->SetActivePage(verbsPage());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    commandLine()->setText(QStringLiteral("say hello"));
    const qsizetype before = peer.Received().size();

    // A real double click on the row of g*et t*ake.
    const int rows = verbList()->topLevelItemCount();
    QTreeWidgetItem* row = RowOf(QStringLiteral("#5"), QStringLiteral("g*et t*ake"));
    ASSERT_NE(row, nullptr);
    verbList()->scrollToItem(row);
    const QPoint at = verbList()->visualItemRect(row).center();
    QTest::mouseClick(verbList()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(verbList()->viewport(), Qt::LeftButton, {}, at);
    ProcessEvents();
    // One command: the fetch of the verb with exactly the row's names.
    const QList<QByteArray> sentNow = peer.Received().mid(before).split('\n');
    ASSERT_EQ(sentNow.size(), 2);
    EXPECT_TRUE(IsFetchOf(sentNow.first(), QStringLiteral("#5"), QStringLiteral("g*et t*ake")));
    ASSERT_TRUE(WaitFetched());
    ProcessEvents();

    // The tab: header naming the verb by its first name, the code, ".", in front.
    ASSERT_EQ(TabCaptions(), QStringList{QStringLiteral("#5:g*et")});
    TTabSheet* tab = pages()->Page(TWorkspace::kFirstTab);
    EXPECT_EQ(tab->Tag, 1);
    EXPECT_EQ(pages()->ActivePage(), tab);
    TSynEdit* ed = EditorOf(QStringLiteral("#5:g*et"));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->Lines(), TabLines(5, QStringLiteral("@program #5:g*et"), QStringLiteral("get")));
    EXPECT_FALSE(ed->Modified());
    // Coloured by the MOO highlighter.
    ASSERT_NE(ed->document()->findChild<MooSyntaxHighlighter*>(), nullptr);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        return !ed->document()->findBlockByNumber(2).layout()->formats().isEmpty();
    }));
    // The caret at the start of the code, nothing selected, the keyboard in
    // it; the typed text untouched in the command line.
    EXPECT_EQ(ed->CaretY(), 2);
    EXPECT_EQ(ShownLine(ed), QStringLiteral("<nothing marked>"));
    EXPECT_TRUE(ed->hasFocus());
    EXPECT_EQ(commandLine()->text(), QStringLiteral("say hello"));
    // The fetched verb is its row, not a second one; #5 is named already, so no query.
    EXPECT_TRUE(w->Router().Verbs().Contains(QStringLiteral("#5:g*et t*ake")));
    EXPECT_EQ(verbList()->topLevelItemCount(), rows);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(Reading(), Reader::Resting);

    // Again, with the tab open: brought to the front, nothing sent.
    pages()->SetActivePage(verbsPage());
    ed->SetCaretXY(1, 5);
    const qsizetype sent = peer.Received().size();
    row = RowOf(QStringLiteral("#5"), QStringLiteral("g*et t*ake"));
    verbList()->setCurrentItem(row);
    QTest::mouseDClick(verbList()->viewport(), Qt::LeftButton, {}, verbList()->visualItemRect(row).center());
    ProcessEvents();
    QTest::qWait(50);
    EXPECT_EQ(peer.Received().size(), sent);
    EXPECT_EQ(pages()->ActivePage(), tab);
    EXPECT_EQ(TabCaptions().size(), 1);
    EXPECT_EQ(ed->CaretY(), 2);
    EXPECT_EQ(Reading(), Reader::Resting);

    // No row selected: a double click does nothing.
    pages()->SetActivePage(verbsPage());
    verbList()->clearSelection();
    w->OpenSelectedVerb(verbList());
    ProcessEvents();
    EXPECT_EQ(peer.Received().size(), sent);
    EXPECT_EQ(pages()->ActivePage(), verbsPage());
}

struct FetchCase {
    const char* name;
    const char* obj;
    const char* verb;
    const char* caption;   // the tab that opens; "" for none
    const char* header;
    const char* entry;     // the verb list entry it gives: all its names
    const char* message;   // the box shown instead; "" for none
    const char* nameQuery; // the name query queued after it; "" for none
};

void PrintTo(const FetchCase& c, std::ostream* os)
{
    *os << c.name;
}

class VerbsFetchTest : public VerbsTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(VerbsFetchTest, ReplyBecomesATabOrTheMessage)
{
    const FetchCase& c = GetParam();
    // A reply the world does not make by itself: the fetch's line, not a value that reads.
    moo.AddHandler([](const QByteArray& l) -> std::optional<QByteArray> {
        const std::optional<FetchRequest> f = ParseFetch(QString::fromLatin1(l));
        if (f && f->verb == QLatin1String("garbled"))
            return "=> {\"" + f->token.toLatin1() + "\", \"what\"}\r\n";
        return std::nullopt;
    });
    StartConnected();
    Fetch(QString::fromLatin1(c.obj), QString::fromLatin1(c.verb), 3);
    ASSERT_EQ(SentLines().size(), 1);
    EXPECT_TRUE(IsFetchOf(SentLines().first(), QString::fromLatin1(c.obj), QString::fromLatin1(c.verb)));
    if (*c.caption) {
        ASSERT_EQ(TabCaptions(), QStringList{QString::fromLatin1(c.caption)});
        TSynEdit* ed = EditorOf(QString::fromLatin1(c.caption));
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->Line(0), QString::fromLatin1(c.header));
        EXPECT_EQ(ed->Lines().last(), QStringLiteral("."));
        EXPECT_TRUE(MessagesShown().isEmpty());
        // The verb list gains the tab's verb only from an object number.
        EXPECT_EQ(w->Router().Verbs().Contains(QString::fromLatin1(c.entry)), *c.nameQuery != 0);
    } else {
        EXPECT_TRUE(TabCaptions().isEmpty());
        EXPECT_EQ(MessagesShown(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtInformation);
        EXPECT_EQ(dialogs.last().buttons, DialogRequest::mbOK);
        EXPECT_TRUE(w->Router().Verbs().isEmpty());
    }
    EXPECT_EQ(Queue(), *c.nameQuery ? QStringList{QString::fromLatin1(c.nameQuery)} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, VerbsFetchTest,
    ::testing::Values(
        FetchCase{"OwnVerb", "#59", "dump_verbs", "#59:dump_verbs", "@program #59:dump_verbs", "#59:dump_verbs", "",
                  ";#59.name"},
        FetchCase{"QuotedNames", "#1", "eject", "#1:eject", "@program #1:eject", "#1:eject eject_nice eject_basic", "",
                  ";#1.name"},
        FetchCase{"PrepositionInParentheses", "#5", "give", "#5:gi*ve", "@program #5:gi*ve", "#5:gi*ve ha*nd", "",
                  ";#5.name"},
        // The ancestor's verb, not a tab built from the notice.
        FetchCase{"InheritedVerb", "#5", "look_self", "#1:look_self", "@program #1:look_self", "#1:look_self", "",
                  ";#1.name"},
        FetchCase{"NotDefined", "#5", "nosuchverb", "", "", "", "Verb not found.", ""},
        // The name as the verb list shows it finds the verb.
        FetchCase{"StarInTheName", "#5", "g*et", "#5:g*et", "@program #5:g*et", "#5:g*et t*ake", "", ";#5.name"},
        FetchCase{"MissingObject", "#99999", "foo", "", "", "", "Verb not found.\r\n#99999 does not exist.", ""},
        FetchCase{"NoSuchName", "foo", "bar", "", "", "", "Verb not found.\r\nI see no \"foo\" here.", ""},
        FetchCase{"AName", "generic thing", "get", "#5:g*et", "@program #5:g*et", "#5:g*et t*ake", "", ";#5.name"},
        FetchCase{"GarbledReply", "#5", "garbled", "", "", "", "Verb not found.\r\nThe server's answer could not be read.",
                  ""}),
    [](const ::testing::TestParamInfo<FetchCase>& p) { return std::string(p.param.name); });

TEST_F(VerbsTest, FetchSelectsLastlnoAndNamesTheObject)
{
    StartConnected();
    Fetch(QStringLiteral("#5"), QStringLiteral("get"), 12);
    TSynEdit* ed = EditorOf(QStringLiteral("#5:g*et"));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->CaretY(), 13);
    EXPECT_EQ(ShownLine(ed), ed->Line(12));
    EXPECT_EQ(caretLabel()->text(), QStringLiteral("12"));
    AnswerNames();
    EXPECT_EQ(Rows(), (QList<Row>{{QStringLiteral("#5"), QStringLiteral("generic thing"), QStringLiteral("g*et t*ake"),
                                    QStringLiteral("No Help")}}));
    // A second fetch from #5 asks no name, but it is the object asked about last.
    Fetch(QStringLiteral("#5"), QStringLiteral("give"));
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(w->Router().LastObject(), QStringLiteral("#5"));

    // FindVerb of #-1 sends nothing.
    const qsizetype sent = peer.Received().size();
    w->FindVerb(QStringLiteral("#-1"), QStringLiteral("foo"), 7);
    EXPECT_EQ(peer.Received().size(), sent);
    EXPECT_EQ(Reading(), Reader::Resting);
}

TEST_F(VerbsTest, FetchingAnOpenVerbReplacesItsTextAsOneUndoableEdit)
{
    StartConnected();
    Fetch(QStringLiteral("#5"), QStringLiteral("get"));
    TSynEdit* ed = EditorOf(QStringLiteral("#5:g*et"));
    ASSERT_NE(ed, nullptr);
    const QStringList fetched = ed->Lines();
    // The user edits; meanwhile the verb changes on the server.
    QTextCursor cur(ed->document()->findBlockByNumber(1));
    cur.insertText(QStringLiteral("x = 1; "));
    ASSERT_TRUE(ed->Modified());
    const QString edited = ed->Text();
    moo.FindVerb(5, QStringLiteral("get"))->code = {QStringLiteral("return 42;")};
    pages()->SetActivePage(mainPage());

    // A fetch always asks, and the reply replaces the open tab's text.
    w->Router().Fetch(QStringLiteral("#5"), QStringLiteral("g"), 1);
    ASSERT_TRUE(WaitFetched());
    ProcessEvents();
    EXPECT_EQ(TabCaptions().size(), 1);
    EXPECT_EQ(pages()->ActivePage(), pages()->Page(TWorkspace::kFirstTab));
    EXPECT_EQ(ed->Lines(), (QStringList{QStringLiteral("@program #5:g*et"), QStringLiteral("return 42;"), QStringLiteral(".")}));
    EXPECT_EQ(ShownLine(ed), QStringLiteral("return 42;"));
    // The edits are one Undo away.
    ed->undo();
    EXPECT_EQ(ed->Text(), edited);
    EXPECT_NE(ed->Lines(), fetched);
}

TEST_F(VerbsTest, TwoFetchesInFlightEachLandInTheirOwnTab)
{
    StartConnected();
    moo.Hold(true);
    w->FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 0);
    w->FindVerb(QStringLiteral("#1"), QStringLiteral("eject"), 2);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return moo.commands.size() == 2; }));
    const QByteArray replies = moo.TakeHeld();
    // The replies arrive in small pieces, the first one's lines while the second fetch waits.
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < replies.size(); at += 97)
        pieces << replies.mid(at, 97);
    peer.SendPieces(pieces, 1);
    ASSERT_TRUE(WaitFetched());
    ProcessEvents();

    ASSERT_EQ(TabCaptions(), (QStringList{QStringLiteral("#5:g*et"), QStringLiteral("#1:eject")}));
    EXPECT_EQ(EditorOf(QStringLiteral("#5:g*et"))->Lines(), TabLines(5, QStringLiteral("@program #5:g*et"), QStringLiteral("get")));
    TSynEdit* eject = EditorOf(QStringLiteral("#1:eject"));
    EXPECT_EQ(eject->Lines(), TabLines(1, QStringLiteral("@program #1:eject"), QStringLiteral("eject")));
    // The later fetch is in front, on its line.
    EXPECT_EQ(pages()->ActivePage(), pages()->Page(TWorkspace::kFirstTab + 1));
    EXPECT_EQ(eject->CaretY(), 3);
    EXPECT_TRUE(MessagesShown().isEmpty());
    // Both objects are asked for, in the order the replies came.
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral(";#5.name"), QStringLiteral(";#1.name")}));
    moo.Hold(false);
    AnswerNames();
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#1")), QStringLiteral("Root Class"));
}

TEST_F(VerbsTest, NameRepliesAreStoredUnderTheObjectTheyAnswer)
{
    StartConnected();
    // Two fetches complete before the first name query has left.
    Fetch(QStringLiteral("#5"), QStringLiteral("get"));
    Fetch(QStringLiteral("#20"), QStringLiteral("capitalize"));
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral(";#5.name"), QStringLiteral(";#20.name")}));
    EXPECT_EQ(w->Router().LastObject(), QStringLiteral("#20"));
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Router().Names().Contains(QStringLiteral("#5")); }));
    // One query at a time: the second leaves once the first is answered.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral(";#20.name")});
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Router().Names().Contains(QStringLiteral("#20")); }));
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#20")), QStringLiteral("string utilities"));
    EXPECT_EQ(w->Router().Names().ToStrings(),
              (QStringList{QStringLiteral("#5=generic thing"), QStringLiteral("#20=string utilities")}));
    EXPECT_EQ(RowOf(QStringLiteral("#20"), QStringLiteral("capitalize capitalise"))->text(1), QStringLiteral("string utilities"));
    EXPECT_EQ(RowOf(QStringLiteral("#5"), QStringLiteral("g*et t*ake"))->text(1), QStringLiteral("generic thing"));
}

TEST_F(VerbsTest, AnEvalErrorAnswersOneQueryAndTheNextReplyTheNext)
{
    StartConnected();
    w->CheckName(QStringLiteral("#99"));
    w->CheckName(QStringLiteral("#5"));
    EXPECT_EQ(w->Router().PendingNameQueries(), 2);
    AnswerNames();
    EXPECT_FALSE(w->Router().Names().Contains(QStringLiteral("#99")));
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_EQ(DebugLines().count(QStringLiteral("Name not found.")), 1);
    // The traceback's remaining lines went with its first line.
    EXPECT_EQ(Reading(), Reader::Resting);
}

// A name query's reply names it by a token: lines between pass, another
// player's print of a name is nobody's, and an error value stores no name.
TEST_F(VerbsTest, NameRepliesAreKnownByTheirTokenAlone)
{
    StartConnected();
    struct Case {
        const char* name;
        QList<QByteArray> lines; // sent by the server once the query has left; "TOKEN" is its token
        bool stillWaiting;       // after those lines
        const char* stored;      // the name stored for #5 ("" none)
        bool notFound;           // "Name not found." in the debug pane
    };
    const Case cases[] = {
        {"marker lines pass", {"***FINISHED***\r\n", "=> 0\r\n"}, true, "", false},
        {"a print and an untokened name are nobody's",
         {"Joe arrives.\r\n", "=> \"generic thing\"\r\n", "=> {\"tw-x-1\", \"forged\"}\r\n"}, true, "", false},
        {"then the reply", {"Joe arrives.\r\n", "=> {\"TOKEN\", \"Generic Widget\"}\r\n"}, false, "Generic Widget", false},
        {"an error value stores nothing", {"=> {\"TOKEN\", E_INVIND}\r\n"}, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->Router().Names().SetValue(QStringLiteral("#5"), QString());
        debugPane()->clear();
        // The query leaves; the server's own answer is held back, the test's lines come instead.
        moo.Hold(true);
        const int before = int(moo.commands.size());
        w->CheckName(QStringLiteral("#5"));
        TickSecond();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return int(moo.commands.size()) == before + 1; }));
        const std::optional<NameRequest> q = ParseNameQuery(QString::fromLatin1(moo.commands.last()));
        ASSERT_TRUE(q.has_value()) << moo.commands.last().toStdString();
        moo.TakeHeld();
        moo.Hold(false);
        for (QByteArray l : c.lines)
            peer.Send(l.replace("TOKEN", q->token.toLatin1()));
        const QString lastSent = QString::fromLatin1(c.lines.last()).trimmed().replace(QStringLiteral("TOKEN"), q->token);
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.trimmed() == lastSent; }));
        EXPECT_EQ(w->Router().PendingNameQueries() == 1, c.stillWaiting);
        EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#5")), QString::fromLatin1(c.stored));
        EXPECT_EQ(DebugLines().contains(QStringLiteral("Name not found.")), c.notFound);
        EXPECT_EQ(Reading(), Reader::Resting);
        if (c.stillWaiting) { // the real reply, then
            peer.Send(NameAnswer(q->token, QStringLiteral("x")));
            ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Router().PendingNameQueries() == 0; }));
        }
    }
}

// A reader is installed when its command leaves: the name reply owed before
// the listing is read as a name, and the listing as the listing.
TEST_F(VerbsTest, GetVerbsWaitsBehindTheNameReplyOwedBeforeIt)
{
    StartConnected();
    w->CheckName(QStringLiteral("#5"));
    GetVerbs(QStringLiteral("#20"));
    EXPECT_TRUE(MessagesShown().isEmpty());
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_TRUE(w->Router().Verbs().Contains(QStringLiteral("#20:capitalize capitalise")));
    EXPECT_EQ(SentLines().mid(0, 2), (QList<QByteArray>{";#5.name", "@verbs #20"}));
    // The user's own ";#5.name" is the user's: the program reads no reply of it.
    w->Router().Names().SetValue(QStringLiteral("#5"), QString());
    commandLine()->setText(QStringLiteral(";#5.name"));
    sendButton()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.trimmed() == QStringLiteral("=> \"generic thing\""); }));
    EXPECT_FALSE(w->Router().Names().Contains(QStringLiteral("#5")));
    EXPECT_EQ(Reading(), Reader::Resting);
}

TEST_F(VerbsTest, NameQueryReleasedWhileAFetchIsInFlightIsReadAfterIt)
{
    StartConnected();
    w->CheckName(QStringLiteral("#20"));
    moo.Hold(true);
    w->FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 0);
    // The query leaves after the fetch; its reply comes after the fetch's.
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return moo.commands.size() == 2; }));
    peer.Send(moo.TakeHeld());
    ASSERT_TRUE(WaitFetched());
    ProcessEvents();
    ASSERT_EQ(TabCaptions(), QStringList{QStringLiteral("#5:g*et")});
    moo.Hold(false);
    AnswerNames();
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#20")), QStringLiteral("string utilities"));
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
}

TEST_F(VerbsTest, TheCommandLineKeepsWhatTheUserWasTyping)
{
    StartConnected();
    commandLine()->setText(QStringLiteral("say half a sent"));
    commandLine()->setSelection(4, 4); // "half", caret after it
    w->FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 0);
    EXPECT_EQ(commandLine()->text(), QStringLiteral("say half a sent"));
    EXPECT_EQ(commandLine()->selectedText(), QStringLiteral("half"));
    EXPECT_EQ(commandLine()->cursorPosition(), 8);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return SentLines().size() == 1; }));
    // Exactly the fetch left; the typed text did not.
    EXPECT_TRUE(IsFetchOf(SentLines().first(), QStringLiteral("#5"), QStringLiteral("get")));

    // With the caret inside and nothing selected.
    ASSERT_TRUE(WaitFetched());
    commandLine()->setText(QStringLiteral("look"));
    commandLine()->setCursorPosition(2);
    w->FetchVerb(QStringLiteral("#5"), QStringLiteral("give"));
    EXPECT_EQ(commandLine()->text(), QStringLiteral("look"));
    EXPECT_EQ(commandLine()->cursorPosition(), 2);
    EXPECT_FALSE(commandLine()->hasSelectedText());

    // The name query the fetches cause leaves a tick later, beside the command line.
    ASSERT_TRUE(WaitFetched());
    ASSERT_EQ(Queue(), QStringList{QStringLiteral(";#5.name")});
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return SentLines().contains(";#5.name"); }));
    EXPECT_EQ(commandLine()->text(), QStringLiteral("look"));
    EXPECT_EQ(commandLine()->cursorPosition(), 2);
}

TEST_F(VerbsTest, AReferenceWithAControlCharacterIsNotFetched)
{
    StartConnected();
    w->FetchVerb(QStringLiteral("#5"), QStringLiteral("get\rsay hi"));
    w->FindVerb(QStringLiteral("#5\n"), QStringLiteral("get"), 0);
    ProcessEvents();
    EXPECT_TRUE(SentLines().isEmpty());
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_EQ(w->Router().OwedFetches(), 0);

    // A row whose object is not an object number is not fetched either.
    w->Router().Verbs().Add(QStringLiteral("$thing:get"));
    w->UpdateVerbs();
    verbList()->setCurrentItem(verbList()->topLevelItem(0));
    w->OpenSelectedVerb(verbList());
    ProcessEvents();
    EXPECT_TRUE(SentLines().isEmpty());
}

// The connection closes before a fetch's reply: no tab opens, and the reply
// coming later (on the next connection) is nobody's.
TEST_F(VerbsTest, AFetchCutByADisconnectionOpensNoTabAndItsLateReplyNothing)
{
    StartConnected(QStringLiteral("connect Wizard"));
    moo.Hold(true);
    w->FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 0);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return moo.commands.size() == 2; }));
    const QByteArray reply = moo.TakeHeld();
    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    ProcessEvents();
    EXPECT_TRUE(TabCaptions().isEmpty());
    EXPECT_EQ(w->Router().OwedFetches(), 0);

    // Reconnected with the login: the resting reader reads the new connection.
    moo.Hold(false);
    connectBox()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
    EXPECT_EQ(Reading(), Reader::Resting);
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedOn(1).contains("connect Wizard\n"); }));
    peer.Send(reply);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.startsWith(QLatin1String("=> {\"tw-")); }));
    ProcessEvents();
    EXPECT_TRUE(TabCaptions().isEmpty());
    EXPECT_TRUE(MessagesShown().isEmpty());
    EXPECT_EQ(Reading(), Reader::Resting);
}

TEST_F(VerbsTest, NewVerbCreatesProgramsAndFetchesOnceTheServerIsQuiet)
{
    moo.AddObject(151, QStringLiteral("Widget"), 5);
    StartConnected();
    Answer_(Ok({QStringLiteral("#151:widget this any any")}));
    newVerbAction()->trigger();
    ProcessEvents();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].caption, QStringLiteral("Verb"));
    EXPECT_EQ(dialogs[0].prompts, QStringList{QStringLiteral("New verb definition")});
    EXPECT_EQ(dialogs[0].values, QStringList{QString()});
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral("@verb #151:widget this any any"), QStringLiteral("@program #151:widget"),
                                    QStringLiteral("\"#151:widget\";"), QStringLiteral(".")}));
    ASSERT_TRUE(w->Stream().HasDeferred());

    // One command a tick.
    for (int i = 1; i <= 4; ++i) {
        TickSecond();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return SentLines().size() == i; }));
    }
    // The last reply is in before the quiet time is counted.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.trimmed() == QStringLiteral("Verb programmed."); }))
        << w->Decoder().lastline.toStdString() << " / " << peer.Received().toStdString();
    ProcessEvents();
    EXPECT_EQ(SentLines(), (QList<QByteArray>{"@verb #151:widget this any any", "@program #151:widget",
                                              "\"#151:widget\";", "."}));
    // One quiet second is not enough; two are.
    TickSecond();
    EXPECT_EQ(SentLines().size(), 4);
    EXPECT_TRUE(w->Stream().HasDeferred());
    TickSecond();
    EXPECT_FALSE(w->Stream().HasDeferred());
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return SentLines().size() == 5; }));
    EXPECT_TRUE(IsFetchOf(SentLines().last(), QStringLiteral("#151"), QStringLiteral("widget")));
    ASSERT_TRUE(WaitFetched());
    ProcessEvents();

    ASSERT_EQ(TabCaptions(), QStringList{QStringLiteral("#151:widget")});
    // An empty line 1 to type the code in, the caret on it.
    EXPECT_EQ(EditorOf(QStringLiteral("#151:widget"))->Lines(),
              (QStringList{QStringLiteral("@program #151:widget"), QString(), QStringLiteral("\"#151:widget\";"),
                           QStringLiteral(".")}));
    EXPECT_EQ(EditorOf(QStringLiteral("#151:widget"))->CaretY(), 2);
    // The verb reference is its Detail until the line is replaced.
    AnswerNames();
    const QTreeWidgetItem* row = RowOf(QStringLiteral("#151"), QStringLiteral("widget"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), QStringLiteral("Widget"));
    EXPECT_EQ(row->text(3), QStringLiteral("#151:widget"));
    FakeMoo::Verb* made = moo.FindVerb(151, QStringLiteral("widget"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->prep, QStringLiteral("any"));
}

// The name keeps its star: LambdaCore's @program takes it out itself, and the
// fetch finds the verb by that very name.
TEST_F(VerbsTest, NewVerbWithAStarProgramsAndFetchesItsName)
{
    StartConnected();
    Answer_(Ok({QStringLiteral("#151:wid*get this none this")}));
    newVerbAction()->trigger();
    ProcessEvents();
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral("@verb #151:wid*get this none this"), QStringLiteral("@program #151:wid*get"),
                                    QStringLiteral("\"#151:wid*get\";"), QStringLiteral(".")}));
    // A second New Verb before the first fetch: both are made, only the second is fetched.
    Answer_(Ok({QStringLiteral("#151:gadget this none this")}));
    newVerbAction()->trigger();
    ProcessEvents();
    EXPECT_EQ(Queue().size(), 8);
    w->Stream().ClearQueue();
    AdvanceMs(3000);
    Tick();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !SentLines().isEmpty(); }));
    EXPECT_EQ(SentLines().size(), 1);
    EXPECT_TRUE(IsFetchOf(SentLines().last(), QStringLiteral("#151"), QStringLiteral("gadget")));
}

TEST_F(VerbsTest, NewVerbRefusesWhatIsNotADefinition)
{
    NewWindow();
    for (const char* answer : {"widget", "#151", "#151:", "$thing:widget", "", ":widget"}) {
        SCOPED_TRACE(answer);
        dialogs.clear();
        Answer_(Ok({QString::fromLatin1(answer)}));
        newVerbAction()->trigger();
        ProcessEvents();
        ASSERT_EQ(dialogs.size(), 2);
        EXPECT_EQ(dialogs[1].text, QStringLiteral("Invalid form. #(objectid):verb dopj prep iobj\r\nie: #151:widget this any any"));
        EXPECT_EQ(dialogs[1].messageKind, DialogRequest::mtWarning);
        EXPECT_EQ(dialogs[1].buttons, DialogRequest::mbCancel);
        EXPECT_TRUE(w->Stream().Queued().isEmpty());
    }
    // Cancel: nothing at all.
    dialogs.clear();
    const bool pending = w->Stream().HasDeferred();
    Answer_(Cancel());
    newVerbAction()->trigger();
    ProcessEvents();
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(w->Stream().Queued().isEmpty());
    EXPECT_EQ(w->Stream().HasDeferred(), pending);
}

// ---------------------------------------------------------------- the list view without a server

class VerbListViewTest : public VerbsTest {
protected:
    void Fill()
    {
        NewWindow();
        w->resize(1000, 700);
        for (const char* e : {"#10:beta", "#9:alpha", "#9:Gamma", "#100:alpha", "#10:alpha", "#9:delta"})
            w->Router().Verbs().Add(QString::fromLatin1(e));
        w->Router().Names().SetValue(QStringLiteral("#10"), QStringLiteral("zeta thing"));
        w->Router().Names().SetValue(QStringLiteral("#100"), QStringLiteral("Alpha thing"));
        // Doc strings of open tabs: #9:delta and #10:beta.
        w->AddTab(QStringLiteral("#9:delta"), QStringLiteral("@program #9:delta\r\n\"Counts widgets.\";\r\nreturn 1;\r\n.\r\n"), 1);
        w->AddTab(QStringLiteral("#10:beta"), QStringLiteral("@program #10:beta\r\n\"a note\";\r\n.\r\n"), 1);
        w->UpdateVerbs();
    }
};

TEST_F(VerbListViewTest, RebuildKeepsVerbListOrderAndEachColumnSortsByItsKeys)
{
    Fill();
    // The rebuild shows the verb list's text order: #10 before #9.
    EXPECT_EQ(RowKeys(), w->Router().Verbs().Entries());
    EXPECT_LT(RowKeys().indexOf(QStringLiteral("#10:alpha")), RowKeys().indexOf(QStringLiteral("#9:alpha")));
    struct Case {
        int column;
        QStringList order;
    };
    const Case cases[] = {
        // Obj: by number, then verb.
        {0, {"#9:alpha", "#9:delta", "#9:Gamma", "#10:alpha", "#10:beta", "#100:alpha"}},
        // Name: "" before "Alpha thing" before "zeta thing", then verb.
        {1, {"#9:alpha", "#9:delta", "#9:Gamma", "#100:alpha", "#10:alpha", "#10:beta"}},
        // Verb, then object number.
        {2, {"#9:alpha", "#10:alpha", "#100:alpha", "#10:beta", "#9:delta", "#9:Gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        verbList()->header()->sectionClicked(c.column);
        EXPECT_EQ(w->SortColumn(), c.column);
        EXPECT_EQ(RowKeys(), c.order);
        // A second click sorts the same way.
        w->SortVerbsBy(verbList(), c.column);
        EXPECT_EQ(RowKeys(), c.order);
    }
    // Detail: "a note", "Counts widgets.", then the four "No Help" rows in the order they had.
    const QStringList before = RowKeys();
    w->SortVerbsBy(verbList(), 3);
    const QStringList detail = RowKeys();
    EXPECT_EQ(detail.mid(0, 2), (QStringList{"#10:beta", "#9:delta"}));
    QStringList rest = before;
    rest.removeAll(QStringLiteral("#10:beta"));
    rest.removeAll(QStringLiteral("#9:delta"));
    EXPECT_EQ(detail.mid(2), rest);
    // A rebuild keeps the order the user chose.
    w->UpdateVerbs();
    EXPECT_EQ(RowKeys().mid(0, 2), (QStringList{"#10:beta", "#9:delta"}));
}

TEST_F(VerbListViewTest, DetailComesFromTheFirstOpenTabOfTheVerb)
{
    Fill();
    EXPECT_EQ(RowOf(QStringLiteral("#9"), QStringLiteral("delta"))->text(3), QStringLiteral("Counts widgets."));
    EXPECT_EQ(RowOf(QStringLiteral("#10"), QStringLiteral("beta"))->text(3), QStringLiteral("a note"));
    EXPECT_EQ(RowOf(QStringLiteral("#9"), QStringLiteral("alpha"))->text(3), QStringLiteral("No Help"));
    struct Case {
        const char* obj;
        const char* verb;
        const char* help;
    };
    // A second tab of the same verb, a tab whose line 1 is code, and a listed name with "*"
    // (its tab found by the name or the whole word, never by a prefix of it).
    w->AddTab(QStringLiteral("#9:delta"), QStringLiteral("@program #9:delta\r\n\"second\";\r\n.\r\n"), 1);
    w->AddTab(QStringLiteral("#9:alpha"), QStringLiteral("@program #9:alpha\r\nreturn 1;\r\n.\r\n"), 1);
    w->AddTab(QStringLiteral("#9:g*et"), QStringLiteral("@program #9:g*et\r\n\"got\";\r\n.\r\n"), 1);
    const Case cases[] = {
        {"#9", "delta", "Counts widgets."}, {"#9", "DELTA", "Counts widgets."}, {"#9", "alpha", "No Help"},
        {"#9", "g*et", "got"},              {"#9", "get", "got"},               {"#9", "g", "No Help"},
        {"#9", "g*et t*ake", "got"},        {"#9", "nothing", "No Help"},       {"#10", "beta", "a note"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w->FindVerbHelp(QString::fromLatin1(c.obj), QString::fromLatin1(c.verb)), QString::fromLatin1(c.help))
            << c.obj << ":" << c.verb;
    }
    // The rows say the same after a rebuild.
    w->Router().Verbs().Add(QStringLiteral("#9:g*et"));
    w->UpdateVerbs();
    for (const Case& c : cases) {
        if (const QTreeWidgetItem* row = RowOf(QString::fromLatin1(c.obj), QString::fromLatin1(c.verb))) {
            EXPECT_EQ(row->text(3), QString::fromLatin1(c.help)) << c.obj << ":" << c.verb;
        }
    }
    EXPECT_EQ(RowOf(QStringLiteral("#9"), QStringLiteral("g*et"))->text(3), QStringLiteral("got"));
    // The Dump text tab (kind 0) is no code tab.
    TTabSheet* dump = w->AddTab(QStringLiteral("Dump"), QStringLiteral("@program #10:alpha\r\n\"dumped\";\r\n.\r\n"), 0);
    EXPECT_EQ(w->FindVerbHelp(QStringLiteral("#10"), QStringLiteral("alpha")), QStringLiteral("No Help"));
    delete dump;
}

TEST_F(VerbListViewTest, TheSelectedRowStaysSelectedAndInViewAcrossARebuild)
{
    Fill();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    pages()->SetActivePage(verbsPage());
    w->SortVerbsBy(verbList(), 0);
    verbList()->setCurrentItem(RowOf(QStringLiteral("#9"), QStringLiteral("Gamma")));
    // Its entry comes back in other letter case.
    w->Router().Verbs().RemoveObject(QStringLiteral("#9"));
    w->Router().Verbs().Add(QStringLiteral("#9:GAMMA"));
    w->Router().Verbs().Add(QStringLiteral("#9:alpha"));
    w->UpdateVerbs();
    ASSERT_EQ(verbList()->selectedItems().size(), 1);
    EXPECT_EQ(verbList()->selectedItems().first()->text(2), QStringLiteral("GAMMA"));

    // Far down a long list, it stays in view.
    for (int i = 0; i < 400; ++i)
        w->Router().Verbs().Add(QStringLiteral("#50:v%1").arg(i, 3, 10, QLatin1Char('0')));
    w->UpdateVerbs();
    QTreeWidgetItem* far = RowOf(QStringLiteral("#50"), QStringLiteral("v350"));
    verbList()->setCurrentItem(far);
    verbList()->scrollToItem(far);
    ProcessEvents();
    w->UpdateVerbs();
    ProcessEvents();
    far = RowOf(QStringLiteral("#50"), QStringLiteral("v350"));
    ASSERT_TRUE(far->isSelected());
    EXPECT_TRUE(verbList()->viewport()->rect().intersects(verbList()->visualItemRect(far)));
    // Gone from the list: nothing selected.
    w->Router().Verbs().RemoveObject(QStringLiteral("#50"));
    w->UpdateVerbs();
    EXPECT_TRUE(verbList()->selectedItems().isEmpty());
}

} // namespace

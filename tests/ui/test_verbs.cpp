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
#include "ListView.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TestMooPeer.h"
#include "WindowTestBase.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << transcript::Show(s).toStdString() << '"';
}

namespace {

const QString kMarker = QStringLiteral(";player:tell(\"***finished***\")");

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
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->decoder.lastline.startsWith(QLatin1String("You will probably")); }));
        if (!login.isEmpty()) {
            TickSecond(); // the login leaves
            ASSERT_TRUE(WaitReceived(login.toLatin1() + "\n"));
            ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->decoder.lastline.startsWith(QLatin1String("There is new news")); }));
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
    // Waits until the examiner in the slot is no longer `examiner` (its reply was read).
    bool WaitDone(TExamineLine examiner)
    {
        return TestMooPeer::WaitFor([&] { return w->OnExamineLine != examiner; });
    }
    // What the window sent since StartConnected, line by line.
    QList<QByteArray> SentLines() const
    {
        QList<QByteArray> lines = peer.Received().mid(sentBefore).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    QStringList Queue() const
    {
        QStringList out;
        for (const TQueueEntry& e : w->msgqueue)
            out << e.text;
        return out;
    }

    // Get Verbs for obj, answered and read.
    void GetVerbs(const QString& obj)
    {
        Answer_(Ok({obj}));
        w->actVerb->trigger();
        ProcessEvents();
        ASSERT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckVerbs);
        TickSecond();
        ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerbs));
        ProcessEvents();
    }
    // Lets the queued name queries leave, one a tick, and their replies be read.
    void AnswerNames()
    {
        for (int i = 0; i < 20 && (!w->msgqueue.isEmpty() || w->namequeries.Pending() > 0); ++i) {
            const int pending = w->namequeries.Pending();
            TickSecond();
            if (pending > 0)
                TestMooPeer::WaitFor([&] { return w->namequeries.Pending() < pending; }, 2000);
        }
        ProcessEvents();
    }
    // A fetch through FindVerb, read to its end.
    void Fetch(const QString& obj, const QString& verb, int lno = 0)
    {
        w->FindVerb(obj, verb, lno);
        if (w->OnExamineLine == &TfrmTarnwickMain::DoCheckVerb) {
            ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerb));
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
        for (int i = 0; i < w->lvVerbs->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = w->lvVerbs->topLevelItem(i);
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
    w->actVerb->trigger();
    ProcessEvents();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].kind, DialogRequest::InputQuery);
    EXPECT_EQ(dialogs[0].caption, QStringLiteral("Verbs"));
    EXPECT_EQ(dialogs[0].prompts, QStringList{QStringLiteral("Load Verb list for object:")});
    EXPECT_EQ(dialogs[0].values, QStringList{QString()});
    EXPECT_EQ(w->dumpobject, QStringLiteral("#5"));
    // Queued, not sent: it leaves on the next tick.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("@verbs #5")});
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckVerbs);
    EXPECT_TRUE(SentLines().isEmpty());

    TickSecond();
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerbs));
    EXPECT_EQ(SentLines(), QList<QByteArray>{"@verbs #5"});
    const QStringList verbs = {QStringLiteral("d*rop"), QStringLiteral("examine_key"), QStringLiteral("g*et"),
                               QStringLiteral("gi*ve"), QStringLiteral("moveto"), QStringLiteral("take_failed_msg")};
    QList<Row> expected;
    for (const QString& v : verbs)
        expected.append({QStringLiteral("#5"), QString(), v, QStringLiteral("No Help")});
    EXPECT_EQ(Rows(), expected);
    // The name query waits in the queue, its examiner installed.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral(";#5.name")});
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckName);

    AnswerNames();
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    for (Row& r : expected)
        r.name = QStringLiteral("generic thing");
    EXPECT_EQ(Rows(), expected);
    EXPECT_TRUE(MessagesShown().isEmpty());

    // Every column is wide enough for its widest text.
    const QFontMetrics fm(w->lvVerbs->font());
    EXPECT_GE(w->lvVerbs->columnWidth(1), fm.horizontalAdvance(QStringLiteral("generic thing")));
    EXPECT_GE(w->lvVerbs->columnWidth(2), fm.horizontalAdvance(QStringLiteral("take_failed_msg")));

    // A second listing replaces the object's verbs and asks no name again;
    // the prompt shows the object asked for last.
    moo.Find(5)->verbs.removeFirst();
    GetVerbs(QStringLiteral("#5"));
    EXPECT_EQ(dialogs.last().values, QStringList{QStringLiteral("#5")});
    EXPECT_FALSE(RowKeys().contains(QStringLiteral("#5:g*et")));
    EXPECT_EQ(Rows().size(), 5);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);

    // An object without verbs: its entries go, none come.
    moo.Find(5)->verbs.clear();
    GetVerbs(QStringLiteral("#5"));
    EXPECT_TRUE(Rows().isEmpty());

    // Cancel asks nothing of the server.
    Answer_(Cancel());
    w->actVerb->trigger();
    ProcessEvents();
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);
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
    w->verblist.Add(QStringLiteral("#1:look_self"));
    w->UpdateVerbs();
    GetVerbs(QString::fromLatin1(c.object));
    // The resting examiner is in place before the box opens.
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);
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
    w->pages->SetActivePage(w->tbVerbs);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->Edit1->setText(QStringLiteral("say hello"));
    const qsizetype before = peer.Received().size();

    // A real double click on the row of g*et.
    QTreeWidgetItem* row = RowOf(QStringLiteral("#5"), QStringLiteral("g*et"));
    ASSERT_NE(row, nullptr);
    w->lvVerbs->scrollToItem(row);
    const QPoint at = w->lvVerbs->visualItemRect(row).center();
    QTest::mouseClick(w->lvVerbs->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w->lvVerbs->viewport(), Qt::LeftButton, {}, at);
    ProcessEvents();
    // The name before the "*" is the one the server finds.
    EXPECT_EQ(peer.Received().mid(before), QByteArray("@list #5:g without numbers\n") + kMarker.toLatin1() + "\n");
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerb));
    ProcessEvents();

    // The tab: header from the verb line, the code, ".", in front.
    ASSERT_EQ(TabCaptions(), QStringList{QStringLiteral("#5:g")});
    TTabSheet* tab = w->pages->Page(2);
    EXPECT_EQ(tab->Tag, 1);
    EXPECT_EQ(w->pages->ActivePage(), tab);
    TSynEdit* ed = EditorOf(QStringLiteral("#5:g"));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->Lines(), TabLines(5, QStringLiteral("@program #5:g"), QStringLiteral("get")));
    EXPECT_FALSE(ed->Modified());
    // Coloured by the MOO highlighter.
    ASSERT_NE(ed->document()->findChild<MooSyntaxHighlighter*>(), nullptr);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        return !ed->document()->findBlockByNumber(2).layout()->formats().isEmpty();
    }));
    // Line 0 selected, lastlno back to 0; both commands in the history; the
    // typed text back in the command line.
    EXPECT_EQ(ed->CaretY(), 1);
    EXPECT_EQ(ed->SelText(), QStringLiteral("@program #5:g"));
    EXPECT_EQ(w->lastlno, 0);
    EXPECT_EQ(HistoryLines().mid(HistoryLines().size() - 2),
              (QStringList{QStringLiteral("@list #5:g without numbers"), kMarker}));
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("say hello"));
    // The verb list gains the fetched name; #5 is named already, so no query.
    EXPECT_TRUE(w->verblist.Contains(QStringLiteral("#5:g")));
    EXPECT_NE(RowOf(QStringLiteral("#5"), QStringLiteral("g")), nullptr);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);

    // Again, with the tab open: brought to the front, nothing sent.
    w->pages->SetActivePage(w->tbVerbs);
    ed->SetCaretXY(1, 5);
    const qsizetype sent = peer.Received().size();
    row = RowOf(QStringLiteral("#5"), QStringLiteral("g*et"));
    w->lvVerbs->setCurrentItem(row);
    QTest::mouseDClick(w->lvVerbs->viewport(), Qt::LeftButton, {}, w->lvVerbs->visualItemRect(row).center());
    ProcessEvents();
    QTest::qWait(50);
    EXPECT_EQ(peer.Received().size(), sent);
    EXPECT_EQ(w->pages->ActivePage(), tab);
    EXPECT_EQ(TabCaptions().size(), 1);
    EXPECT_EQ(ed->CaretY(), 1);
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);

    // No row selected: a double click does nothing.
    w->pages->SetActivePage(w->tbVerbs);
    w->lvVerbs->clearSelection();
    w->lvVerbsDblClick(w->lvVerbs);
    ProcessEvents();
    EXPECT_EQ(peer.Received().size(), sent);
    EXPECT_EQ(w->pages->ActivePage(), w->tbVerbs);
}

struct FetchCase {
    const char* name;
    const char* obj;
    const char* verb;
    const char* caption;   // the tab that opens; "" for none
    const char* header;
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
    // Replies the world does not make by itself.
    moo.AddHandler([](const QByteArray& l) -> std::optional<QByteArray> {
        if (l == "@list #5:empty without numbers")
            return QByteArray();
        if (l == "@list #5:crafted without numbers")
            return QByteArray("#1; 1; #1:foo   this none this\r\nreturn 1;\r\n");
        return std::nullopt;
    });
    StartConnected();
    w->lastlno = 3;
    Fetch(QString::fromLatin1(c.obj), QString::fromLatin1(c.verb), 3);
    EXPECT_EQ(SentLines(), (QList<QByteArray>{QByteArray("@list ") + c.obj + ":" + c.verb + " without numbers",
                                              kMarker.toLatin1()}));
    if (*c.caption) {
        ASSERT_EQ(TabCaptions(), QStringList{QString::fromLatin1(c.caption)});
        TSynEdit* ed = EditorOf(QString::fromLatin1(c.caption));
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->Line(0), QString::fromLatin1(c.header));
        EXPECT_EQ(ed->Lines().last(), QStringLiteral("."));
        EXPECT_TRUE(MessagesShown().isEmpty());
        EXPECT_EQ(w->lastlno, 0);
        // The verb list gains the tab's verb only from an object number.
        EXPECT_EQ(w->verblist.Contains(QString::fromLatin1(c.caption)), *c.nameQuery != 0);
    } else {
        EXPECT_TRUE(TabCaptions().isEmpty());
        EXPECT_EQ(MessagesShown(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtInformation);
        EXPECT_EQ(dialogs.last().buttons, DialogRequest::mbOK);
        EXPECT_EQ(w->lastlno, 3); // kept after "Verb not found."
        EXPECT_TRUE(w->verblist.isEmpty());
    }
    EXPECT_EQ(Queue(), *c.nameQuery ? QStringList{QString::fromLatin1(c.nameQuery)} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, VerbsFetchTest,
    ::testing::Values(
        FetchCase{"OwnVerb", "#59", "dump_verbs", "#59:dump_verbs", "@program #59:dump_verbs", "", ";#59.name"},
        FetchCase{"QuotedNames", "#1", "eject", "#1:eject", "@program #1:eject", "", ";#1.name"},
        FetchCase{"PrepositionInParentheses", "#5", "give", "#5:gi", "@program #5:gi", "", ";#5.name"},
        // The ancestor's verb, not a tab built from the notice.
        FetchCase{"InheritedVerb", "#5", "look_self", "#1:look_self", "@program #1:look_self", "", ";#1.name"},
        FetchCase{"NotDefined", "#5", "nosuchverb", "", "", "Verb not found.", ""},
        FetchCase{"StarInTheName", "#5", "g*et", "", "", "Verb not found.", ""},
        FetchCase{"MissingObject", "#99999", "foo", "", "", "Verb not found.\r\n#99999 does not exist.", ""},
        FetchCase{"NoSuchName", "foo", "bar", "", "", "Verb not found.\r\nI see no \"foo\" here.", ""},
        FetchCase{"EmptyReply", "#5", "empty", "", "", "Verb not found.\r\n.", ""},
        // A tab, but neither a name query nor a verb list entry from that object.
        FetchCase{"CodeInTheObject", "#5", "crafted", "#1; 1; #1:foo", "@program #1; 1; #1:foo", "", ""}),
    [](const ::testing::TestParamInfo<FetchCase>& p) { return std::string(p.param.name); });

TEST_F(VerbsTest, FetchSelectsLastlnoAndNamesTheObject)
{
    StartConnected();
    Fetch(QStringLiteral("#5"), QStringLiteral("get"), 12);
    TSynEdit* ed = EditorOf(QStringLiteral("#5:g"));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->CaretY(), 13);
    EXPECT_EQ(ed->SelText(), ed->Line(12));
    EXPECT_EQ(w->lastlno, 0);
    EXPECT_EQ(w->StatusPanel1->text(), QStringLiteral("12"));
    AnswerNames();
    EXPECT_EQ(Rows(), (QList<Row>{{QStringLiteral("#5"), QStringLiteral("generic thing"), QStringLiteral("g"),
                                    QStringLiteral("No Help")}}));
    // A second fetch from #5 asks no name, but it is the object asked about last.
    Fetch(QStringLiteral("#5"), QStringLiteral("give"));
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(w->lastobj, QStringLiteral("#5"));

    // FindVerb of #-1 only remembers the line.
    const qsizetype sent = peer.Received().size();
    w->FindVerb(QStringLiteral("#-1"), QStringLiteral("foo"), 7);
    EXPECT_EQ(w->lastlno, 7);
    EXPECT_EQ(peer.Received().size(), sent);
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);
}

TEST_F(VerbsTest, FetchingAnOpenVerbReplacesItsTextAsOneUndoableEdit)
{
    StartConnected();
    Fetch(QStringLiteral("#5"), QStringLiteral("get"));
    TSynEdit* ed = EditorOf(QStringLiteral("#5:g"));
    ASSERT_NE(ed, nullptr);
    const QStringList fetched = ed->Lines();
    // The user edits; meanwhile the verb changes on the server.
    QTextCursor cur(ed->document()->findBlockByNumber(1));
    cur.insertText(QStringLiteral("x = 1; "));
    ASSERT_TRUE(ed->Modified());
    const QString edited = ed->Text();
    moo.FindVerb(5, QStringLiteral("get"))->code = {QStringLiteral("return 42;")};
    w->pages->SetActivePage(w->tbMain);

    // Refresh: FetchVerb always asks, and the reply replaces the open tab's text.
    w->lastlno = 1;
    w->FetchVerb(QStringLiteral("#5"), QStringLiteral("g"));
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerb));
    ProcessEvents();
    EXPECT_EQ(TabCaptions().size(), 1);
    EXPECT_EQ(w->pages->ActivePage(), w->pages->Page(2));
    EXPECT_EQ(ed->Lines(), (QStringList{QStringLiteral("@program #5:g"), QStringLiteral("return 42;"), QStringLiteral(".")}));
    EXPECT_EQ(ed->SelText(), QStringLiteral("return 42;"));
    EXPECT_EQ(w->lastlno, 0);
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
    ASSERT_TRUE(WaitReceived("@list #1:eject without numbers\n" + kMarker.toLatin1() + "\n"));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return moo.commands.size() == 4; }));
    const QByteArray replies = moo.TakeHeld();
    // The replies arrive in small pieces, the first one's lines while the second fetch waits.
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < replies.size(); at += 97)
        pieces << replies.mid(at, 97);
    peer.SendPieces(pieces, 1);
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerb));
    ProcessEvents();

    ASSERT_EQ(TabCaptions(), (QStringList{QStringLiteral("#5:g"), QStringLiteral("#1:eject")}));
    EXPECT_EQ(EditorOf(QStringLiteral("#5:g"))->Lines(), TabLines(5, QStringLiteral("@program #5:g"), QStringLiteral("get")));
    TSynEdit* eject = EditorOf(QStringLiteral("#1:eject"));
    EXPECT_EQ(eject->Lines(), TabLines(1, QStringLiteral("@program #1:eject"), QStringLiteral("eject")));
    // The later fetch is in front, on its line.
    EXPECT_EQ(w->pages->ActivePage(), w->pages->Page(3));
    EXPECT_EQ(eject->CaretY(), 3);
    EXPECT_TRUE(MessagesShown().isEmpty());
    // Both objects are asked for, in the order the replies came.
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral(";#5.name"), QStringLiteral(";#1.name")}));
    moo.Hold(false);
    AnswerNames();
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#1")), QStringLiteral("Root Class"));
}

TEST_F(VerbsTest, NameRepliesAreStoredUnderTheObjectTheyAnswer)
{
    StartConnected();
    // Two fetches complete before the first name query has left.
    Fetch(QStringLiteral("#5"), QStringLiteral("get"));
    Fetch(QStringLiteral("#20"), QStringLiteral("capitalize"));
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral(";#5.name"), QStringLiteral(";#20.name")}));
    EXPECT_EQ(w->lastobj, QStringLiteral("#20"));
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->namelist.Contains(QStringLiteral("#5")); }));
    // One reply still owed: the examiner stays.
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckName);
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    TickSecond();
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckName));
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#20")), QStringLiteral("string utilities"));
    EXPECT_EQ(w->namelist.ToStrings(),
              (QStringList{QStringLiteral("#5=generic thing"), QStringLiteral("#20=string utilities")}));
    EXPECT_EQ(RowOf(QStringLiteral("#20"), QStringLiteral("capitalize"))->text(1), QStringLiteral("string utilities"));
    EXPECT_EQ(RowOf(QStringLiteral("#5"), QStringLiteral("g"))->text(1), QStringLiteral("generic thing"));
}

TEST_F(VerbsTest, AnEvalErrorAnswersOneQueryAndTheNextReplyTheNext)
{
    StartConnected();
    w->CheckName(QStringLiteral("#99"));
    w->CheckName(QStringLiteral("#5"));
    EXPECT_EQ(w->namequeries.Pending(), 2);
    TickSecond();
    TickSecond();
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckName));
    EXPECT_FALSE(w->namelist.Contains(QStringLiteral("#99")));
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_EQ(DebugLines().count(QStringLiteral("Name not found.")), 1);
    // The traceback's remaining lines went with its first line.
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);
}

TEST_F(VerbsTest, NameExaminerLinesItPassesAndRepliesWithoutAName)
{
    StartConnected();
    struct Case {
        const char* name;
        QList<QByteArray> lines; // sent by the server after the query was queued
        bool stillWaiting;       // after those lines
        const char* stored;      // the name stored for #5 ("" none)
        bool notFound;           // "Name not found." in the debug pane
    };
    const Case cases[] = {
        {"marker lines pass", {"***FINISHED***\r\n", "=> 0\r\n"}, true, "", false},
        {"then the reply", {"***finished***\r\n", "=> 0\r\n", "=> \"Generic Widget\"\r\n"}, false, "Generic Widget", false},
        {"no quote stores nothing", {"=> #-1\r\n"}, false, "", false},
        {"not an evaluation", {"I couldn't understand that.\r\n"}, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->namelist.SetValue(QStringLiteral("#5"), QString());
        w->memoDebug->clear();
        w->CheckName(QStringLiteral("#5"));
        w->msgqueue.clear(); // the server's lines come from the test
        for (const QByteArray& l : c.lines)
            peer.Send(l);
        const QString lastSent = QString::fromLatin1(c.lines.last()).trimmed();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->decoder.lastline.trimmed() == lastSent; }));
        EXPECT_EQ(w->OnExamineLine == &TfrmTarnwickMain::DoCheckName, c.stillWaiting);
        EXPECT_EQ(w->namelist.Value(QStringLiteral("#5")), QString::fromLatin1(c.stored));
        EXPECT_EQ(DebugLines().contains(QStringLiteral("Name not found.")), c.notFound);
        if (c.stillWaiting) { // the real reply, then
            peer.Send("=> \"x\"\r\n");
            ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckName));
        }
    }
}

TEST_F(VerbsTest, AnUnrelatedLineAmongTheRepliesLeavesNamesUnknownRatherThanWrong)
{
    StartConnected();
    w->CheckName(QStringLiteral("#5"));
    w->CheckName(QStringLiteral("#20"));
    w->msgqueue.clear();
    peer.Send("Joe arrives.\r\n=> \"generic thing\"\r\n=> \"string utilities\"\r\n");
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckName));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->decoder.lastline.trimmed() == QStringLiteral("=> \"string utilities\""); }));
    ProcessEvents();
    EXPECT_FALSE(w->namelist.Contains(QStringLiteral("#5")));
    EXPECT_FALSE(w->namelist.Contains(QStringLiteral("#20")));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Name not found.")));
}

TEST_F(VerbsTest, AnotherExaminerTakingTheSlotKeepsOnlyTheQueriesStillQueued)
{
    StartConnected();
    w->CheckName(QStringLiteral("#5"));
    // Get Verbs takes the slot while ;#5.name still waits in the queue; the
    // name reply comes first and is judged as the listing (the server answers in order).
    GetVerbs(QStringLiteral("#20")); // ;#5.name leaves on this tick
    ASSERT_EQ(Queue(), QStringList{QStringLiteral("@verbs #20")});
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !MessagesShown().isEmpty(); }));
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("Verb not found.\r\n=> \"generic thing\"")});
    // The listing that followed is only shown; the next query is matched to its own reply.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->decoder.lastline.startsWith(QLatin1String(";verbs(#20)")); }));
    w->CheckName(QStringLiteral("#20"));
    EXPECT_EQ(w->namequeries.Pending(), 1);
    AnswerNames();
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#20")), QStringLiteral("string utilities"));
    EXPECT_FALSE(w->namelist.Contains(QStringLiteral("#5")));
}

TEST_F(VerbsTest, NameQueryReleasedWhileAFetchIsInFlightIsReadAfterIt)
{
    StartConnected();
    w->CheckName(QStringLiteral("#20"));
    moo.Hold(true);
    w->FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 0);
    // The query leaves after the fetch; its reply comes after the fetch's.
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return moo.commands.size() == 3; }));
    peer.Send(moo.TakeHeld());
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerb));
    ProcessEvents();
    ASSERT_EQ(TabCaptions(), QStringList{QStringLiteral("#5:g")});
    moo.Hold(false);
    AnswerNames();
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#20")), QStringLiteral("string utilities"));
    EXPECT_EQ(w->namelist.Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
}

TEST_F(VerbsTest, TheCommandLineKeepsWhatTheUserWasTyping)
{
    StartConnected();
    w->Edit1->setText(QStringLiteral("say half a sent"));
    w->Edit1->setSelection(4, 4); // "half", caret after it
    w->FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 0);
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("say half a sent"));
    EXPECT_EQ(w->Edit1->selectedText(), QStringLiteral("half"));
    EXPECT_EQ(w->Edit1->cursorPosition(), 8);
    ASSERT_TRUE(WaitReceived(kMarker.toLatin1() + "\n"));
    // Exactly the two commands left; the typed text did not.
    EXPECT_EQ(SentLines(), (QList<QByteArray>{"@list #5:get without numbers", kMarker.toLatin1()}));
    EXPECT_EQ(HistoryLines(), (QStringList{QStringLiteral("@list #5:get without numbers"), kMarker}));

    // With the caret inside and nothing selected.
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerb));
    w->Edit1->setText(QStringLiteral("look"));
    w->Edit1->setCursorPosition(2);
    w->FetchVerb(QStringLiteral("#5"), QStringLiteral("give"));
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("look"));
    EXPECT_EQ(w->Edit1->cursorPosition(), 2);
    EXPECT_FALSE(w->Edit1->hasSelectedText());
}

TEST_F(VerbsTest, AReferenceWithAControlCharacterIsNotFetched)
{
    StartConnected();
    w->FetchVerb(QStringLiteral("#5"), QStringLiteral("get\rsay hi"));
    w->FindVerb(QStringLiteral("#5\n"), QStringLiteral("get"), 0);
    ProcessEvents();
    EXPECT_TRUE(SentLines().isEmpty());
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_NE(w->OnExamineLine, &TfrmTarnwickMain::DoCheckVerb);

    // A row whose object is not an object number is not fetched either.
    w->verblist.Add(QStringLiteral("$thing:get"));
    w->UpdateVerbs();
    w->lvVerbs->setCurrentItem(w->lvVerbs->topLevelItem(0));
    w->lvVerbsDblClick(w->lvVerbs);
    ProcessEvents();
    EXPECT_TRUE(SentLines().isEmpty());
}

TEST_F(VerbsTest, AFetchCutByADisconnectionOpensNoTabAndTheRestingExaminerReadsAfterTheLogin)
{
    StartConnected(QStringLiteral("connect Wizard"));
    moo.Hold(true);
    w->FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 0);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return moo.commands.size() == 3; }));
    const QByteArray reply = moo.TakeHeld();
    // Half the listing, then the connection closes.
    peer.Send(reply.left(reply.indexOf("else")));
    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    ProcessEvents();
    EXPECT_TRUE(TabCaptions().isEmpty());
    EXPECT_EQ(w->fetchcollect.Pending(), 0);

    // Reconnected with the login: the resting examiner reads the new connection.
    moo.Hold(false);
    w->ckConnect->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);
    TickSecond();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedOn(1).contains("connect Wizard\n"); }));
    // The rest of the cut reply, arriving now, opens nothing.
    peer.Send(reply.mid(reply.indexOf("else")));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->decoder.lastline.trimmed() == QStringLiteral("=> 0"); }));
    ProcessEvents();
    EXPECT_TRUE(TabCaptions().isEmpty());
    EXPECT_TRUE(MessagesShown().isEmpty());
    EXPECT_EQ(w->OnExamineLine, &TfrmTarnwickMain::DoCheckTest);
}

TEST_F(VerbsTest, WithoutALoginTheCutFetchsExaminerHandsTheNextLineToTheRestingOne)
{
    StartConnected();
    moo.Hold(true);
    w->FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 0);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return moo.commands.size() == 2; }));
    const QByteArray reply = moo.TakeHeld();
    peer.Send(reply.left(reply.indexOf("else")));
    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    moo.Hold(false);
    w->ckConnect->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
    // The welcome text of the new connection: read by the resting examiner, no tab.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->OnExamineLine == &TfrmTarnwickMain::DoCheckTest; }));
    peer.Send(reply.mid(reply.indexOf("else")));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->decoder.lastline.trimmed() == QStringLiteral("=> 0"); }));
    ProcessEvents();
    EXPECT_TRUE(TabCaptions().isEmpty());
    EXPECT_TRUE(MessagesShown().isEmpty());
}

TEST_F(VerbsTest, NewVerbCreatesProgramsAndFetchesOnceTheServerIsQuiet)
{
    moo.AddObject(151, QStringLiteral("Widget"), 5);
    StartConnected();
    Answer_(Ok({QStringLiteral("#151:widget this any any")}));
    w->actNewVerb->trigger();
    ProcessEvents();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].caption, QStringLiteral("Verb"));
    EXPECT_EQ(dialogs[0].prompts, QStringList{QStringLiteral("New verb definition")});
    EXPECT_EQ(dialogs[0].values, QStringList{QString()});
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral("@verb #151:widget this any any"), QStringLiteral("@program #151:widget"),
                                    QStringLiteral("\"#151:widget\";"), QStringLiteral(".")}));
    ASSERT_TRUE(w->whenfinished);

    // One command a tick.
    for (int i = 1; i <= 4; ++i) {
        TickSecond();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return SentLines().size() == i; }));
    }
    // The last reply is in before the quiet time is counted.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->decoder.lastline.trimmed() == QStringLiteral("Verb programmed."); }))
        << w->decoder.lastline.toStdString() << " / " << peer.Received().toStdString();
    ProcessEvents();
    EXPECT_EQ(SentLines(), (QList<QByteArray>{"@verb #151:widget this any any", "@program #151:widget",
                                              "\"#151:widget\";", "."}));
    // One quiet second is not enough; two are.
    TickSecond();
    EXPECT_EQ(SentLines().size(), 4);
    EXPECT_TRUE(w->whenfinished);
    TickSecond();
    EXPECT_FALSE(w->whenfinished);
    ASSERT_TRUE(WaitReceived("@list #151:widget without numbers\n" + kMarker.toLatin1() + "\n"));
    ASSERT_TRUE(WaitDone(&TfrmTarnwickMain::DoCheckVerb));
    ProcessEvents();

    ASSERT_EQ(TabCaptions(), QStringList{QStringLiteral("#151:widget")});
    EXPECT_EQ(EditorOf(QStringLiteral("#151:widget"))->Lines(),
              (QStringList{QStringLiteral("@program #151:widget"), QStringLiteral("\"#151:widget\";"), QStringLiteral(".")}));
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

TEST_F(VerbsTest, NewVerbWithAStarProgramsAndFetchesTheFirstName)
{
    StartConnected();
    Answer_(Ok({QStringLiteral("#151:wid*get this none this")}));
    w->actNewVerb->trigger();
    ProcessEvents();
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral("@verb #151:wid*get this none this"), QStringLiteral("@program #151:wid"),
                                    QStringLiteral("\"#151:wid\";"), QStringLiteral(".")}));
    // A second New Verb before the first fetch: both are made, only the second is fetched.
    Answer_(Ok({QStringLiteral("#151:gadget this none this")}));
    w->actNewVerb->trigger();
    ProcessEvents();
    EXPECT_EQ(Queue().size(), 8);
    w->msgqueue.clear();
    AdvanceMs(3000);
    Tick();
    ASSERT_TRUE(WaitReceived("@list #151:gadget without numbers\n"));
    EXPECT_FALSE(peer.Received().contains("@list #151:wid"));
}

TEST_F(VerbsTest, NewVerbRefusesWhatIsNotADefinition)
{
    NewWindow();
    for (const char* answer : {"widget", "#151", "#151:", "$thing:widget", "", ":widget"}) {
        SCOPED_TRACE(answer);
        dialogs.clear();
        Answer_(Ok({QString::fromLatin1(answer)}));
        w->actNewVerb->trigger();
        ProcessEvents();
        ASSERT_EQ(dialogs.size(), 2);
        EXPECT_EQ(dialogs[1].text, QStringLiteral("Invalid form. #(objectid):verb dopj prep iobj\r\nie: #151:widget this any any"));
        EXPECT_EQ(dialogs[1].messageKind, DialogRequest::mtWarning);
        EXPECT_EQ(dialogs[1].buttons, DialogRequest::mbCancel);
        EXPECT_TRUE(w->msgqueue.isEmpty());
    }
    // Cancel: nothing at all.
    dialogs.clear();
    const bool pending = bool(w->whenfinished);
    Answer_(Cancel());
    w->actNewVerb->trigger();
    ProcessEvents();
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(w->msgqueue.isEmpty());
    EXPECT_EQ(bool(w->whenfinished), pending);
}

// ---------------------------------------------------------------- the list view without a server

class VerbListViewTest : public VerbsTest {
protected:
    void Fill()
    {
        NewWindow();
        w->resize(1000, 700);
        for (const char* e : {"#10:beta", "#9:alpha", "#9:Gamma", "#100:alpha", "#10:alpha", "#9:delta"})
            w->verblist.Add(QString::fromLatin1(e));
        w->namelist.SetValue(QStringLiteral("#10"), QStringLiteral("zeta thing"));
        w->namelist.SetValue(QStringLiteral("#100"), QStringLiteral("Alpha thing"));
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
    EXPECT_EQ(RowKeys(), w->verblist.Entries());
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
        w->lvVerbs->header()->sectionClicked(c.column);
        EXPECT_EQ(w->sortby, c.column);
        EXPECT_EQ(RowKeys(), c.order);
        // A second click sorts the same way.
        w->lvVerbsColumnClick(w->lvVerbs, c.column);
        EXPECT_EQ(RowKeys(), c.order);
    }
    // Detail: "a note", "Counts widgets.", then the four "No Help" rows in the order they had.
    const QStringList before = RowKeys();
    w->lvVerbsColumnClick(w->lvVerbs, 3);
    const QStringList detail = RowKeys();
    EXPECT_EQ(detail.mid(0, 2), (QStringList{"#10:beta", "#9:delta"}));
    QStringList rest = before;
    rest.removeAll(QStringLiteral("#10:beta"));
    rest.removeAll(QStringLiteral("#9:delta"));
    EXPECT_EQ(detail.mid(2), rest);
    // A rebuild goes back to the verb list's order.
    w->UpdateVerbs();
    EXPECT_EQ(RowKeys(), w->verblist.Entries());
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
    // A second tab of the same verb, a tab whose line 1 is code, and a listed name with "*".
    w->AddTab(QStringLiteral("#9:delta"), QStringLiteral("@program #9:delta\r\n\"second\";\r\n.\r\n"), 1);
    w->AddTab(QStringLiteral("#9:alpha"), QStringLiteral("@program #9:alpha\r\nreturn 1;\r\n.\r\n"), 1);
    w->AddTab(QStringLiteral("#9:g"), QStringLiteral("@program #9:g\r\n\"got\";\r\n.\r\n"), 1);
    const Case cases[] = {
        {"#9", "delta", "Counts widgets."}, {"#9", "DELTA", "Counts widgets."}, {"#9", "alpha", "No Help"},
        {"#9", "g*et", "got"},              {"#9", "nothing", "No Help"},       {"#10", "beta", "a note"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w->FindVerbHelp(QString::fromLatin1(c.obj), QString::fromLatin1(c.verb)), QString::fromLatin1(c.help))
            << c.obj << ":" << c.verb;
    }
    // The rows say the same after a rebuild.
    w->verblist.Add(QStringLiteral("#9:g*et"));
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
    w->pages->SetActivePage(w->tbVerbs);
    w->lvVerbsColumnClick(w->lvVerbs, 0);
    w->lvVerbs->setCurrentItem(RowOf(QStringLiteral("#9"), QStringLiteral("Gamma")));
    // Its entry comes back in other letter case.
    w->verblist.RemoveObject(QStringLiteral("#9"));
    w->verblist.Add(QStringLiteral("#9:GAMMA"));
    w->verblist.Add(QStringLiteral("#9:alpha"));
    w->UpdateVerbs();
    ASSERT_EQ(w->lvVerbs->selectedItems().size(), 1);
    EXPECT_EQ(w->lvVerbs->selectedItems().first()->text(2), QStringLiteral("GAMMA"));

    // Far down a long list, it stays in view.
    for (int i = 0; i < 400; ++i)
        w->verblist.Add(QStringLiteral("#50:v%1").arg(i, 3, 10, QLatin1Char('0')));
    w->UpdateVerbs();
    QTreeWidgetItem* far = RowOf(QStringLiteral("#50"), QStringLiteral("v350"));
    w->lvVerbs->setCurrentItem(far);
    w->lvVerbs->scrollToItem(far);
    ProcessEvents();
    w->UpdateVerbs();
    ProcessEvents();
    far = RowOf(QStringLiteral("#50"), QStringLiteral("v350"));
    ASSERT_TRUE(far->isSelected());
    EXPECT_TRUE(w->lvVerbs->viewport()->rect().intersects(w->lvVerbs->visualItemRect(far)));
    // Gone from the list: nothing selected.
    w->verblist.RemoveObject(QStringLiteral("#50"));
    w->UpdateVerbs();
    EXPECT_TRUE(w->lvVerbs->selectedItems().isEmpty());
}

} // namespace

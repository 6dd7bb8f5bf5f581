// The mirror in the window: Tools > Mirror This MOO crawls through the test
// peer, which answers each evaluation with the real server's recorded reply
// (m_mirror_crawl), while the progress shows what is done and left; Cancel
// stops it, a reconnection and a restart go on with it. The search pane
// streams its hits and Enter opens the verb at the hit's line; F12 and
// Shift+F12 follow calls and list uses in a code tab.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include "../core/Transcript.h"
#include "FakeMoo.h"
#include "MirrorPanel.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "TestMooPeer.h"
#include "VerbHistory.h"
#include "WindowTestBase.h"

namespace {

// A token of a reply or an evaluation, as the program or the recording made it.
const QRegularExpression kToken(QStringLiteral("\"tw-[0-9a-f]{8}-\\d+\""));

// Replaces every token with "T", so the same evaluation or reply from two runs gives the same
// text; for example `{"tw-1a2b3c4d-7", 5}` becomes `{"T", 5}`.
QString Untokened(QString text)
{
    return text.replace(kToken, QStringLiteral("\"T\""));
}

// The crawl's evaluations answered as the real server answered them in the
// recording: each recorded evaluation (its token aside) with the replies it
// got, in order (the recording crawled twice).
class RecordedCrawl {
public:
    // Pairs each sent ";;" evaluation with the first later received line that starts with "=> {"
    // and that evaluation's token. Both are stored untokened. An evaluation never answered in the
    // recording adds nothing. One asked in both recorded crawls gathers two replies, in the order
    // they came.
    explicit RecordedCrawl(const QString& name)
    {
        const QList<transcript::Event> events = transcript::Conversation(name);
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (!events[i].sent || !events[i].text.startsWith(QLatin1String(";;")))
                continue;
            // The token as the evaluation quoted it, quotes included, so it can be matched at the
            // head of the reply.
            const QString token = kToken.match(events[i].text).captured(0);
            for (qsizetype k = i + 1; k < events.size(); ++k) {
                // Only a reply whose first element is this evaluation's token counts; replies to
                // other evaluations in between are passed over.
                if (!events[k].sent && events[k].text.startsWith(QStringLiteral("=> {") + token)) {
                    replies[Untokened(events[i].text)].append(Untokened(events[k].text));
                    break;
                }
            }
        }
    }

    // Answers each line the program sends whose untokened form was recorded. Any other line gets
    // std::nullopt, so this handler gives no answer of its own for it.
    void Attach(FakeMoo& moo)
    {
        moo.AddHandler([this](const QByteArray& line) -> std::optional<QByteArray> {
            const QString text = QString::fromLatin1(line);
            const QString key = Untokened(text);
            if (!replies.contains(key))
                return std::nullopt;
            // Noted before the answer is decided, so a held evaluation counts as asked too.
            asked << key;
            const QString token = kToken.match(text).captured(0);
            // The recording's next reply to it; a held one is given again when asked again.
            QStringList& recorded = replies[key];
            // The stored reply carries "T", which is swapped for this evaluation's own token so
            // the program can match it to what it sent.
            QString reply = recorded.first();
            reply.replace(QStringLiteral("\"T\""), token);
            // With no answers left, the reply goes to `held` and an empty reply is returned. The
            // recorded list is not advanced, so asking again gives this same reply.
            if (answersLeft == 0) {
                held << reply.toLatin1() + "\r\n";
                return QByteArray();
            }
            // The last recorded reply is never removed. A third ask of an evaluation recorded
            // twice gets the second reply again.
            if (recorded.size() > 1)
                recorded.removeFirst();
            // -1 is never counted down, so every recorded evaluation is answered. A positive count
            // reaches 0 and then holds. For example, 2 answers two evaluations and holds the
            // third.
            if (answersLeft > 0)
                --answersLeft;
            return reply.toLatin1() + "\r\n";
        });
    }

    // Keyed by the untokened evaluation. Each value holds the untokened replies still to give,
    // first one next.
    QHash<QString, QStringList> replies;
    QStringList asked;        // every evaluation received, its token aside
    int answersLeft = -1;     // evaluations still answered before the peer holds its replies (-1: all)
    QList<QByteArray> held;   // replies held back
};

// Kit's "big" as the recording has it: 60 calls of $string_utils:from_list.
QStringList BigCode()
{
    // Line i reads "x = i + ...", so index 59 is "x = 60 + ...". The search and open tests pick
    // their lines by these indexes.
    QStringList code;
    for (int i = 1; i <= 60; ++i)
        code << QStringLiteral("x = %1 + $string_utils:from_list({\"a\", \"b\"});").arg(i);
    return code;
}

class MirrorTest : public WindowTestBase {
protected:
    // The crawl's handler goes on the moo before the moo is attached to the peer, so it is in
    // place before any line can arrive.
    void SetUp() override
    {
        WindowTestBase::SetUp();
        crawl.Attach(moo);
        moo.Attach(peer);
        // What the crawl reads, for the fetches that open it.
        moo.AddObject(98, QStringLiteral("Kit"), 5);
        // Kit (#98, parent #5) gets the two verbs the crawl's fetches read.
        moo.AddVerb(98, QStringLiteral("said"), {QStringLiteral("return 1;")});
        moo.AddVerb(98, QStringLiteral("big"), BigCode(), QStringLiteral("any with any"));
    }

    // A window logged in to the peer, the mirror's range that of the recording.
    void StartConnected(bool keepSession = false, const QByteArray& mirrorSettings = {})
    {
        // The range #98..#101 covers four objects, which is the progress bar's maximum.
        // `mirrorSettings` is appended after the [Mirror] keys, so extra keys land in that
        // section.
        WriteIni("[Connection]\nServer=" + peer.Address().toUtf8()
                 + "\nLogin=connect Wizard\n[Mirror]\nFirstObject=98\nLastObject=101\nReplyBudget=1000\n" + mirrorSettings);
        NewWindow(true, keepSession);
        w->resize(1100, 800);
        w->show();
        // The window must be exposed and active before key clicks and focus checks can reach it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::setActiveWindow(w.get());
        Login();
    }
    // Counts the logins sent and the news lines shown before waiting, so it also works for a
    // second login on the same peer.
    void Login()
    {
        // One tick lets the window open its connection; the greeting is then awaited.
        Tick(); // the start-up closure connects
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
        ASSERT_TRUE(TestMooPeer::WaitFor(
            [&] { return w->Decoder().lastline.startsWith(QLatin1String("You will probably")); }));
        const int logins = int(peer.Received().count("connect Wizard\n"));
        const int answered = int(Terminal().count(QStringLiteral("There is new news")));
        // A second passes, after which the login line goes out. The wait checks that a new
        // "connect Wizard" reached the peer.
        TickSecond(); // the login leaves
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().count("connect Wizard\n") > logins; }));
        // The crawl's hidden replies may come right behind the answer.
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return Terminal().count(QStringLiteral("There is new news")) > answered; }));
    }
    void TickSecond()
    {
        AdvanceMs(1000);
        Tick();
    }

    // The mirror dock, found by object name. It is null if the window has no such child.
    TMirrorPanel* Panel() const { return w->findChild<TMirrorPanel*>(QStringLiteral("dockMirror")); }
    template <class T>
    T* Part(const char* name) const
    {
        T* found = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAction* Action(const char* name) const { return Part<QAction>(name); }
    // No crawl reads as Failed, so a check for Done or Cancelled fails instead of dereferencing
    // null.
    MirrorCrawl::State CrawlState() const
    {
        const MirrorCrawl* c = Panel()->Crawl().Crawl();
        return c ? c->state() : MirrorCrawl::State::Failed;
    }
    // Waits up to ten seconds for the crawl to stop running, whether it ended, failed or was
    // cancelled.
    bool WaitCrawlEnded()
    {
        return TestMooPeer::WaitFor([&] { return !Panel()->Crawl().Running(); }, 10000);
    }
    // The crawl to its end, every reply given.
    void CrawlAll()
    {
        Action("mirrorAction")->trigger();
        ASSERT_TRUE(WaitCrawlEnded());
        ASSERT_EQ(CrawlState(), MirrorCrawl::State::Done);
    }
    // Sends to whichever widget has focus, so a test's focus steps decide the receiver. The events
    // are processed before returning.
    static void Key(int key, Qt::KeyboardModifiers mods = {})
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(key), mods);
        QCoreApplication::processEvents();
    }
    QString Terminal() const { return terminal()->toPlainText(); }
    QString HistoryDir() const
    {
        return VerbHistory::DirFor(peer.Address());
    }

    // `crawl` reads the recording when the fixture is built, before SetUp attaches it.
    TestMooPeer peer;
    FakeMoo moo;
    RecordedCrawl crawl{QStringLiteral("m_mirror_crawl")};
};

// ---------------------------------------------------------------- the crawl

TEST_F(MirrorTest, TheCrawlShowsItsProgressStaysOutOfTheTerminalAndCancels)
{
    // Two evaluations are answered and the third is held. The crawl is then caught waiting
    // mid-way, with progress to show.
    StartConnected();
    QMenu* tools = Part<QMenu>("toolsMenu");
    ASSERT_TRUE(mainMenu()->actions().contains(tools->menuAction()));
    EXPECT_TRUE(tools->actions().contains(Action("mirrorAction")));
    crawl.answersLeft = 2; // the probe and the first survey; the third evaluation waits
    Action("mirrorAction")->trigger();
    // Exactly one held reply means the crawl has sent its third evaluation and is waiting on it.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return crawl.held.size() == 1; }));
    ProcessEvents();

    EXPECT_TRUE(Panel()->isVisible());
    QProgressBar* bar = Part<QProgressBar>("prgMirror");
    EXPECT_TRUE(bar->isVisible());
    // #98, #99, #100 and #101: one step per object.
    EXPECT_EQ(bar->maximum(), 4) << "#98..#101";
    EXPECT_LT(bar->value(), 4);
    const QString label = Part<QLabel>("lblMirrorCrawl")->text();
    EXPECT_TRUE(label.contains(QStringLiteral("left"))) << label.toStdString();
    EXPECT_FALSE(Terminal().contains(QStringLiteral("=> {"))) << "the replies are hidden";

    // What was asked up to the cancel; nothing may be added after it.
    const int asked = int(crawl.asked.size());
    QTest::mouseClick(Part<QPushButton>("btnMirrorCancel"), Qt::LeftButton);
    // Cancelling takes effect at once, with no reply awaited.
    EXPECT_EQ(CrawlState(), MirrorCrawl::State::Cancelled);
    EXPECT_TRUE(Part<QLabel>("lblMirrorCrawl")->text().contains(QStringLiteral("cancelled")));
    // The reply to the evaluation cancelled comes late: it is dropped unseen.
    peer.Send(crawl.held.takeFirst());
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.startsWith(QLatin1String("=> {")); }));
    // Three simulated seconds give a live crawl time to ask again or resend; none may happen.
    for (int i = 0; i < 3; ++i)
        TickSecond();
    EXPECT_EQ(crawl.asked.size(), asked) << "nothing more asked";
    EXPECT_FALSE(Terminal().contains(QStringLiteral("=> {")));
    // A cancelled crawl leaves no saved state for a later start to resume.
    EXPECT_FALSE(QFile::exists(Panel()->StatePath())) << "nothing left to go on with";
}

TEST_F(MirrorTest, AReconnectedCrawlAsksAgainWhatWasLostAndFinishes)
{
    StartConnected();
    // As in the first test, the third evaluation is held. It is then thrown away, so its reply is
    // lost with the connection.
    crawl.answersLeft = 2;
    Action("mirrorAction")->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return crawl.held.size() == 1; }));
    // The held evaluation is the last one asked.
    const QString lost = crawl.asked.last();
    crawl.held.clear();

    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    TickSecond();
    // Losing the connection pauses the crawl rather than ending it.
    EXPECT_TRUE(Panel()->Crawl().Running());
    EXPECT_TRUE(Part<QLabel>("lblMirrorCrawl")->text().contains(QStringLiteral("paused"))) << "until connected";

    // After reconnecting, every evaluation is answered again.
    crawl.answersLeft = -1;
    QTest::mouseClick(connectBox(), Qt::LeftButton); // the user connects again
    Login();
    TickSecond();
    ASSERT_TRUE(WaitCrawlEnded());
    ASSERT_EQ(CrawlState(), MirrorCrawl::State::Done);
    // Only the evaluation without a reply is resent. The first one asked, the probe, keeps its
    // earlier answer.
    EXPECT_EQ(crawl.asked.count(lost), 2) << "the lost evaluation went again";
    EXPECT_EQ(crawl.asked.count(crawl.asked.first()), 1) << "the probe was not asked again";

    // The verbs not readable are named, in the terminal and the pane.
    const QString finished = Part<QLabel>("lblMirrorCrawl")->text();
    // Two verbs could not be read: one named on #98 and one on #101 shown by number. The finished
    // label and the terminal both name them.
    for (const QString& part : {QStringLiteral("2 not readable"), QStringLiteral("#98:hidden"), QStringLiteral("#101:(2)")}) {
        EXPECT_TRUE(finished.contains(part)) << finished.toStdString() << " / " << part.toStdString();
        EXPECT_TRUE(Terminal().contains(part)) << part.toStdString();
    }
    // The unreadable button lists them in the results tree, one top-level row each.
    QTest::mouseClick(Part<QPushButton>("btnMirrorUnreadable"), Qt::LeftButton);
    EXPECT_EQ(Part<QTreeWidget>("tvMirrorResults")->topLevelItemCount(), 2);
    EXPECT_FALSE(Terminal().contains(QStringLiteral("=> {")));

    // The history holds the mirror, in one "mirrored" commit.
    w->History()->Flush();
    QString error;
    const MirrorImage mirror = w->History()->ReadMirror(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Only #98, #100 and #101 are in the mirror; no object #99 is kept.
    EXPECT_EQ(mirror.objects.keys(), (QList<qint64>{98, 100, 101}));
    // The mirror's fourth verb of #98 is expected to hold the 60 lines BigCode builds.
    ASSERT_NE(mirror.Verb(98, 4), nullptr);
    EXPECT_EQ(mirror.Verb(98, 4)->code, BigCode());
    // A mirrored verb gets one version, of kind Mirrored, in #98:big's history.
    const QList<HistoryVersion> versions = w->History()->Versions(QStringLiteral("#98"), QStringLiteral("big"));
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions.first().kind, HistoryKind::Mirrored);
}

TEST_F(MirrorTest, ACrawlGoesOnAfterARestartAndTheNextCrawlAsksOnlyWhatChanged)
{
    StartConnected();
    // Three answers, then the fourth evaluation is held. The window is destroyed while it waits.
    crawl.answersLeft = 3;
    Action("mirrorAction")->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return crawl.held.size() == 1; }));
    crawl.held.clear();
    // Counts what was asked before the restart, the held evaluation included. It is the last
    // entry.
    const int askedBefore = int(crawl.asked.size());
    DestroyWindow(); // the program ends with the crawl under way
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !peer.IsConnected(); }));

    crawl.answersLeft = -1;
    // keepSession carries the saved crawl into the new window, which shows the panel at once.
    StartConnected(true);
    EXPECT_TRUE(Panel()->isVisible()) << "the saved crawl shows";
    TickSecond();
    ASSERT_TRUE(WaitCrawlEnded());
    ASSERT_EQ(CrawlState(), MirrorCrawl::State::Done);
    const QStringList afterRestart = crawl.asked.mid(askedBefore);
    ASSERT_FALSE(afterRestart.isEmpty());
    // The new window resumes by resending the evaluation it was waiting on when the old one
    // closed.
    EXPECT_EQ(afterRestart.first(), crawl.asked.at(askedBefore - 1)) << "the evaluation awaited goes again first";
    for (const QString& e : afterRestart)
        EXPECT_FALSE(e.contains(QStringLiteral("max_object(), `call_function"))) << "no new probe";
    // Five verbs fetched in all, across both windows.
    EXPECT_EQ(Panel()->Crawl().Crawl()->Progress().verbsFetched, 5);

    // The recording's second crawl: "said" changed, "g*et t*ake" went.
    const int before = int(crawl.asked.size());
    Action("mirrorAction")->trigger();
    ASSERT_TRUE(WaitCrawlEnded());
    ASSERT_EQ(CrawlState(), MirrorCrawl::State::Done);
    // A second crawl compares against the mirror. With the recording's second replies, only #98's
    // verb 1 is fetched again.
    EXPECT_EQ(Panel()->Crawl().Crawl()->Fetched(), (QList<std::pair<qint64, int>>{{98, 1}}));
    int codeBatches = 0;
    // Each code read carries "verb_code(o, p[2])". Counting those shows how many batches of code
    // were read.
    for (const QString& e : crawl.asked.mid(before))
        codeBatches += e.contains(QStringLiteral("verb_code(o, p[2])")) ? 1 : 0;
    EXPECT_EQ(codeBatches, 1) << "only the changed verb's code is read";
}

TEST_F(MirrorTest, MirrorAfterConnectingCrawlsOnceTheLoginHasGone)
{
    StartConnected();
    QMenu* tools = Part<QMenu>("toolsMenu");
    // aboutToShow lets the menu set the action's check state from the settings before it is read.
    emit tools->aboutToShow();
    EXPECT_FALSE(Action("mirrorOnConnectAction")->isChecked());
    Action("mirrorOnConnectAction")->trigger();
    // The setting is written at once to the ini, under the key CrawlOnConnect.
    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("CrawlOnConnect=1"))) << ini.toStdString();
    DestroyWindow();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !peer.IsConnected(); }));
    // Turning the setting on does not start a crawl in the window that set it.
    EXPECT_TRUE(crawl.asked.isEmpty()) << "nothing crawled before the setting";

    // The next start, with the settings as the first left them.
    StartConnected(true, "CrawlOnConnect=1\n");
    TickSecond();
    ASSERT_TRUE(WaitCrawlEnded());
    EXPECT_EQ(CrawlState(), MirrorCrawl::State::Done);
    // Only the last connection's lines count. In it, the login must come before the first crawl
    // evaluation, ";;try return {".
    const QByteArray sent = peer.ReceivedOn(peer.ConnectionCount() - 1);
    EXPECT_LT(sent.indexOf("connect Wizard\n"), sent.indexOf(";;try return {")) << "the login goes first";
}

// ---------------------------------------------------------------- search

class MirrorSearchTest : public MirrorTest {
protected:
    // Every search test starts from a finished crawl, its mirror written.
    void SetUp() override
    {
        MirrorTest::SetUp();
        StartConnected();
        CrawlAll();
    }
    QTreeWidget* Results() const { return Part<QTreeWidget>("tvMirrorResults"); }
    QString ResultsLabel() const { return Part<QLabel>("lblMirrorResults")->text(); }
    // Types a query into the search pane and presses Enter; waits for the end.
    void Search(const QString& text, int mode = 0, bool matchCase = false, const QString& within = {})
    {
        Part<QComboBox>("cbMirrorMode")->setCurrentIndex(mode);
        Part<QCheckBox>("ckMirrorCase")->setChecked(matchCase);
        QLineEdit* withinEdit = Part<QLineEdit>("edMirrorWithin");
        withinEdit->clear();
        QTest::keyClicks(withinEdit, within);
        QLineEdit* query = Part<QLineEdit>("edMirrorSearch");
        query->setFocus();
        query->clear();
        QTest::keyClicks(query, text);
        Key(Qt::Key_Return);
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return ResultsLabel().contains(QStringLiteral(" for \"")); }))
            << ResultsLabel().toStdString();
    }
    // Top-level rows are verbs and their children are hit lines, so this counts lines across all
    // verbs.
    int Lines() const
    {
        int n = 0;
        for (int i = 0; i < Results()->topLevelItemCount(); ++i)
            n += Results()->topLevelItem(i)->childCount();
        return n;
    }
};

TEST_F(MirrorSearchTest, EachModeFindsWhatItShould)
{
    // Ctrl+Alt+F, pressed from the command line, must show the panel and move focus to the query
    // box.
    commandLine()->setFocus();
    Key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(Panel()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Part<QLineEdit>("edMirrorSearch"));

    struct Case {
        const char* text;
        int mode; // plain, whole word, regular expression
        bool matchCase;
        const char* within;
        int lines;
        int verbs;
    };
    // For each case: query, mode, match case, "within" object, then expected hit lines and verbs.
    const Case cases[] = {
        {"from_list", 0, false, "", 60, 1},
        {"FROM_LIST", 0, true, "", 0, 0},
        {"FROM_LIST", 0, false, "", 60, 1},
        {"from", 1, false, "", 0, 0},            // inside from_list: no whole word
        {"return", 1, false, "", 3, 3},          // said, said (5), open
        {"x = 6\\d \\+", 2, false, "", 1, 1},    // x = 60
        {"from_list", 0, false, "#100", 0, 0},   // Lexicon has no verbs
        {"from_list", 0, false, "#5", 60, 1},    // Kit descends from $thing
    };
    for (const Case& c : cases) {
        Search(QString::fromLatin1(c.text), c.mode, c.matchCase, QString::fromLatin1(c.within));
        EXPECT_EQ(Lines(), c.lines) << c.text << " within " << c.within;
        EXPECT_EQ(Results()->topLevelItemCount(), c.verbs) << c.text << " within " << c.within;
    }
    // A regular expression that does not compile says so, and finds nothing.
    Part<QComboBox>("cbMirrorMode")->setCurrentIndex(2);
    QLineEdit* query = Part<QLineEdit>("edMirrorSearch");
    query->setFocus();
    query->clear();
    QTest::keyClicks(query, QStringLiteral("(unclosed"));
    Key(Qt::Key_Return);
    EXPECT_EQ(Lines(), 0);
    EXPECT_FALSE(ResultsLabel().isEmpty());
    EXPECT_FALSE(ResultsLabel().contains(QStringLiteral(" for \"")));
}

TEST_F(MirrorSearchTest, HitsAreGroupedByVerbMarkedAndEnterOpensTheLine)
{
    // A plain search; it matches each line of big once.
    Search(QStringLiteral("string_utils:from"));
    ASSERT_EQ(Results()->topLevelItemCount(), 1);
    QTreeWidgetItem* group = Results()->topLevelItem(0);
    EXPECT_EQ(group->text(0), QStringLiteral("#98:big  (60)"));
    QTreeWidgetItem* row = group->child(59);
    const QString text = row->text(0);
    EXPECT_EQ(text, QStringLiteral("#98:big line 60: x = 60 + $string_utils:from_list({\"a\", \"b\"});"));
    const QVariantList ranges = row->data(0, Qt::UserRole + 3).toList();
    ASSERT_EQ(ranges.size(), 1);
    const QPoint mark = ranges.first().toPoint();
    EXPECT_EQ(text.mid(mark.x(), mark.y()), QStringLiteral("string_utils:from"));

    // What the peer received before Enter, so only what Enter caused is compared.
    const qsizetype sentBefore = peer.Received().size();
    Results()->setFocus();
    Results()->setCurrentItem(row);
    Key(Qt::Key_Return);
    // The tab is ready once no fetch is owed and its editor exists.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Router().OwedFetches() == 0 && EditorOf(QStringLiteral("#98:big")); }));
    ProcessEvents();
    TSynEdit* ed = EditorOf(QStringLiteral("#98:big"));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ShownLine(ed), BigCode().at(59));
    const QByteArray sent = peer.Received().mid(sentBefore);
    // One newline: the verb's fetch was the only line sent.
    EXPECT_EQ(sent.count('\n'), 1) << "the fetch alone went, Enter sent nothing else: " << sent.toStdString();

    // With the tab open, a double-click on another hit shows its line there.
    QTreeWidgetItem* other = group->child(9);
    Results()->scrollToItem(other);
    const QPoint at = Results()->visualItemRect(other).center();
    QTest::mouseClick(Results()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Results()->viewport(), Qt::LeftButton, {}, at);
    ProcessEvents();
    EXPECT_EQ(ShownLine(ed), BigCode().at(9));
}

// ---------------------------------------------------------------- definitions and references

// A mirror written as a crawl writes it, with the LambdaCore shapes F12 follows.
class MirrorReferencesTest : public WindowTestBase {
protected:
    // The mirror is written into the history before the window opens, so F12 and Shift+F12 have it
    // with no crawl.
    void SetUp() override
    {
        WindowTestBase::SetUp();
        moo.Attach(peer);
        // #1 Root Class <- #5 generic thing <- #98 Kit; #20 string utilities; $string_utils is #20.
        moo.AddVerb(1, QStringLiteral("title"), {QStringLiteral("return this.name;")});
        moo.AddVerb(20, QStringLiteral("from_list"), {QStringLiteral("return tostr(@args[1]);")}, QStringLiteral("this none this"));
        moo.AddObject(98, QStringLiteral("Kit"), 5);
        moo.AddVerb(98, QStringLiteral("show"), ShowCode());
        moo.AddVerb(98, QStringLiteral("count"), {QStringLiteral("return this.color + 1;")});

        MirrorImage image;
        // The range #0..#98, with five objects in it: #0, #1, #5, #20 and #98.
        image.first = 0;
        image.last = 98;
        // Fills the object for `n`, making it if new, and returns it so verbs can be added.
        auto object = [&](qint64 n, const QString& name, QList<qint64> parents, QStringList props) -> MirrorObject& {
            MirrorObject& o = image.objects[n];
            o.number = n;
            o.name = name;
            o.parents = parents;
            o.properties = props;
            return o;
        };
        auto verb = [](MirrorObject& o, const QString& names, const QStringList& code) {
            MirrorVerb v;
            // Verb indexes are 1-based in the order added: show is 1 and count is 2 on Kit.
            v.index = int(o.verbs.size()) + 1;
            v.names = names;
            v.readable = true;
            v.owner = 2;
            v.perms = QStringLiteral("rxd");
            v.args = QStringLiteral("this none this");
            v.code = code;
            o.verbs << v;
        };
        MirrorObject& system = object(0, QStringLiteral("System Object"), {1}, {QStringLiteral("string_utils")});
        // #0's property string_utils holds #20, which is how $string_utils resolves to #20.
        system.objectValues = {{QStringLiteral("string_utils"), 20}};
        verb(object(1, QStringLiteral("Root Class"), {}, {}), QStringLiteral("title"), {QStringLiteral("return this.name;")});
        object(5, QStringLiteral("generic thing"), {1}, {});
        verb(object(20, QStringLiteral("string utilities"), {1}, {}), QStringLiteral("from_list"),
             {QStringLiteral("return tostr(@args[1]);")});
        MirrorObject& kit = object(98, QStringLiteral("Kit"), {5}, {QStringLiteral("color")});
        verb(kit, QStringLiteral("show"), ShowCode());
        verb(kit, QStringLiteral("count"), {QStringLiteral("return this.color + 1;")});

        WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\nLogin=connect Wizard\n");
        {
            VerbHistory history(VerbHistory::DirFor(peer.Address()));
            // An own scope, so this history object is gone before the window opens the same
            // directory. The number is the time recorded with the mirror.
            history.RecordMirror(std::make_shared<const MirrorImage>(image), QStringLiteral("Wizard"), 1'800'000'000);
        }
        NewWindow();
        w->resize(1100, 800);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::setActiveWindow(w.get());
        // The window connects on the first tick. A second later the login goes out, and it is
        // awaited on the peer.
        Tick();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
        AdvanceMs(1000);
        Tick();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().contains("connect Wizard\n"); }));
    }
    static QStringList ShowCode()
    {
        return {QStringLiteral("player:tell($string_utils:from_list({this:title(), this.color}));"),
                QStringLiteral("return #98:count();")};
    }
    // Opens #98:show from the server, the caret on `text` of its line `line`.
    TSynEdit* OpenShowAt(int line, const QString& text)
    {
        // Fetches #98:show from the moo and waits for its tab. It returns null, after a failed
        // expectation, if none opens.
        w->FindVerb(QStringLiteral("#98"), QStringLiteral("show"), 0);
        EXPECT_TRUE(TestMooPeer::WaitFor([&] { return EditorOf(QStringLiteral("#98:show")) != nullptr; }));
        ProcessEvents();
        TSynEdit* ed = EditorOf(QStringLiteral("#98:show"));
        if (!ed)
            return nullptr;
        ed->setFocus();
        // The caret goes at the first place `text` appears on the given line, placed from its
        // indexOf.
        ed->SetCaretXY(int(ed->Line(line).indexOf(text)) + 2, line + 1);
        return ed;
    }
    // The caption must be both an open editor and the active page, so a tab opened in the
    // background does not count.
    bool WaitTab(const QString& caption)
    {
        return TestMooPeer::WaitFor([&] { return EditorOf(caption) != nullptr && pages()->ActivePage()
                                                 && pages()->ActivePage()->Caption() == caption; });
    }
    static void Key(int key, Qt::KeyboardModifiers mods = {})
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(key), mods);
        QCoreApplication::processEvents();
    }
    // Each hit line's text, verb by verb, in tree order.
    QStringList ResultRows() const
    {
        QStringList out;
        auto* tree = w->findChild<QTreeWidget*>(QStringLiteral("tvMirrorResults"));
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            for (int k = 0; k < tree->topLevelItem(i)->childCount(); ++k)
                out << tree->topLevelItem(i)->child(k)->text(0);
        return out;
    }

    TestMooPeer peer;
    FakeMoo moo;
};

TEST_F(MirrorReferencesTest, F12OpensTheVerbThatAnswersTheCall)
{
    struct Case {
        int line;
        const char* caretOn;
        const char* opens;
    };
    // The three ways a call resolves: through #0's property, up the ancestry from `this`, and by
    // object number.
    const Case cases[] = {
        {1, "from_list", "#20:from_list"}, // $name: #0's property
        {1, "title", "#1:title"},          // this: up the ancestry to the definer
        {2, "count", "#98:count"},         // an object number
    };
    for (const Case& c : cases) {
        ASSERT_NE(OpenShowAt(c.line, QString::fromLatin1(c.caretOn)), nullptr);
        Key(Qt::Key_F12);
        EXPECT_TRUE(WaitTab(QString::fromLatin1(c.opens))) << c.caretOn;
    }
    // Not on a call: nothing opens, and the pane says why.
    ASSERT_NE(OpenShowAt(2, QStringLiteral("return")), nullptr);
    const int tabs = int(TabCaptions().size());
    Key(Qt::Key_F12);
    // The tab count stays the same, so no tab opened.
    EXPECT_EQ(TabCaptions().size(), tabs);
    EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("lblMirrorResults"))->text().contains(QStringLiteral("no verb call")));
}

TEST_F(MirrorReferencesTest, ShiftF12ListsCallSitesAndPropertyUses)
{
    // Shift+F12 on a verb name lists the calls to that verb; show has the only one.
    ASSERT_NE(OpenShowAt(1, QStringLiteral("from_list")), nullptr);
    Key(Qt::Key_F12, Qt::ShiftModifier);
    EXPECT_EQ(ResultRows(), QStringList{QStringLiteral(
                                "#98:show line 1: player:tell($string_utils:from_list({this:title(), this.color}));")});

    ASSERT_NE(OpenShowAt(1, QStringLiteral("color")), nullptr);
    Key(Qt::Key_F12, Qt::ShiftModifier);
    EXPECT_EQ(ResultRows(),
              (QStringList{QStringLiteral("#98:show line 1: player:tell($string_utils:from_list({this:title(), this.color}));"),
                           QStringLiteral("#98:count line 1: return this.color + 1;")}));
    // Enter on a use opens it there.
    auto* tree = w->findChild<QTreeWidget*>(QStringLiteral("tvMirrorResults"));
    // The list takes focus, so Enter can act on it straight away.
    EXPECT_EQ(QApplication::focusWidget(), tree);
    // The second group's only row, count's use of color.
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    Key(Qt::Key_Return);
    EXPECT_TRUE(WaitTab(QStringLiteral("#98:count")));
}

} // namespace

// The connection, the send path with its queue and buffer, the history, and
// the examiner and deferred-action slots, against the test MOO peer on 127.0.0.1.
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "IniFile.h"
#include "LoginProtect.h"
#include "TerminalPane.h"
#include "TestMooPeer.h"
#include "WindowTestBase.h"

namespace {

class ConnectionTest : public WindowTestBase {
protected:
    // A window whose settings name the peer (and, when given, a clear login to convert).
    void StartWithServer(const QString& address, const QString& clearLogin = {})
    {
        QByteArray ini = "[Connection]\nServer=" + address.toUtf8() + "\n";
        if (!clearLogin.isEmpty())
            ini += "Login=" + clearLogin.toUtf8() + "\n";
        WriteIni(ini);
        NewWindow();
    }

    bool WaitConnected() { return TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }); }
    bool WaitReceived(const QByteArray& bytes)
    {
        return TestMooPeer::WaitFor([&] { return peer.Received().contains(bytes); });
    }
    bool WaitDisconnected()
    {
        return TestMooPeer::WaitFor([&] { return !w->IsConnected() && !connectBox()->isChecked(); });
    }
    // One tick a second of the fake clock.
    void TickAfter(qint64 ms)
    {
        AdvanceMs(ms);
        Tick();
    }

    TestMooPeer peer;
};

TEST_F(ConnectionTest, FirstStartAsksForTheServerAndCancelLeavesItUnconnected)
{
    NewWindow();
    Answer_(Cancel());
    Tick();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].kind, DialogRequest::ConnectionSettings);
    EXPECT_EQ(dialogs[0].caption, QStringLiteral("Connection Settings"));
    EXPECT_EQ(dialogs[0].prompts, (QStringList{QStringLiteral("Server"), QStringLiteral("Login")}));
    EXPECT_EQ(dialogs[0].values, (QStringList{QString(), QString()}));
    EXPECT_EQ(client()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(MessagesShown().isEmpty());
    EXPECT_FALSE(w->Stream().HasDeferred());
    // The start-up closure is not set again.
    TickAfter(5000);
    EXPECT_EQ(dialogs.size(), 1);
}

TEST_F(ConnectionTest, FirstStartOkConnectsStoresTheServerAndProtectsTheLogin)
{
    NewWindow();
    Answer_(Ok({peer.Address(), QStringLiteral("connect Wizard")}));
    Tick();
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(connectBox()->isChecked());
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Connected to ") + peer.Address()));
    EXPECT_EQ(Reading(), Reader::Resting);

    TickAfter(1000);
    ASSERT_TRUE(WaitReceived("connect Wizard\n"));
    EXPECT_EQ(peer.Received(), QByteArray("connect Wizard\n"));

    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("Server=") + peer.Address()));
    EXPECT_TRUE(ini.contains(QStringLiteral("LoginProtected=")));
    EXPECT_FALSE(ini.contains(QStringLiteral("connect Wizard")));
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_FALSE(commandLine()->text().contains(QStringLiteral("Wizard")));
}

TEST_F(ConnectionTest, StoredServerConnectsOnTheFirstTickAndLogsInPrivately)
{
    StartWithServer(peer.Address(), QStringLiteral("connect Wizard"));
    commandLine()->setText(QStringLiteral("half typed"));
    Tick();
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(dialogs.isEmpty());
    // The clear login was converted at once.
    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("LoginProtected=")));
    EXPECT_FALSE(ini.contains(QStringLiteral("Login=connect")));
    EXPECT_FALSE(ini.contains(QStringLiteral("connect Wizard")));

    TickAfter(1000);
    ASSERT_TRUE(WaitReceived("\n"));
    EXPECT_EQ(peer.ReceivedLines(), QList<QByteArray>{"connect Wizard"});
    EXPECT_EQ(peer.Received().count('\n'), 1);
    EXPECT_FALSE(peer.Received().contains('\r'));
    // Neither the command line nor the history pane ever shows it.
    EXPECT_EQ(commandLine()->text(), QStringLiteral("half typed"));
    EXPECT_TRUE(HistoryLines().isEmpty());
    for (const QString& line : DebugLines())
        EXPECT_FALSE(line.contains(QStringLiteral("Wizard")));
    // The server's answer reaches the terminal pane.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return terminal()->toPlainText().contains(QStringLiteral("*** Connected ***")); }));
}

TEST_F(ConnectionTest, ALoginThatCannotBeOpenedReadsAsEmptyAndStaysStored)
{
    StartWithServer(peer.Address());
    w->Settings()->WriteString(QStringLiteral("Connection"), QStringLiteral("LoginProtected"), QStringLiteral("bm90IGEgc2VhbGVkIGxvZ2lu"));
    Tick();
    ASSERT_TRUE(WaitConnected());
    TickAfter(1000);
    TickAfter(1000);
    QTest::qWait(50);
    EXPECT_TRUE(peer.Received().isEmpty());
    EXPECT_EQ(Reading(), Reader::None); // nothing queued, no examiner installed
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("LoginProtected=bm90IGEgc2VhbGVkIGxvZ2lu")));
}

TEST_F(ConnectionTest, TheConnectBoxClosesAndReopensAndTheLoginGoesAgain)
{
    StartWithServer(peer.Address(), QStringLiteral("connect Wizard"));
    Tick();
    ASSERT_TRUE(WaitConnected());
    TickAfter(1000);
    ASSERT_TRUE(WaitReceived("connect Wizard\n"));

    connectBox()->click(); // clear
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_EQ(DebugLines().filter(QStringLiteral("Disconnected")).size(), 1);
    connectBox()->click(); // tick
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ConnectionCount() == 2 && w->IsConnected(); }));
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedOn(1) == "connect Wizard\n"; }));
    EXPECT_EQ(DebugLines().filter(QStringLiteral("Connected to ") + peer.Address()).size(), 2);
}

TEST_F(ConnectionTest, ServerClosingTheConnectionIsNoError)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    peer.CloseConnection();
    ASSERT_TRUE(WaitDisconnected());
    ProcessEvents();
    EXPECT_EQ(DebugLines().last(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(MessagesShown().isEmpty());
}

TEST_F(ConnectionTest, SocketFailuresAreReportedWithTheirTexts)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    struct Row {
        const char* name;
        QString server;
        QString message;
        bool logsDisconnected;
        QString debug; // the attempt and its reason in words
    };
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    const Row rows[] = {
        {"refused", refused, QStringLiteral("Asynchronous socket error 111"), false,
         QStringLiteral("Connection to %1 failed: Connection refused").arg(refused)},
        // A name the resolver rejects without asking any name server.
        {"host not found", QStringLiteral("no such host:7777"),
         QStringLiteral("Windows socket error: Unknown host (1), on API 'ASync Lookup'"), true,
         QStringLiteral("Connection to no such host:7777 failed: Host not found")},
        {"empty host", QStringLiteral(":7777"), QStringLiteral("No address specified"), true,
         QStringLiteral("Connection to :7777 failed: no host name before the \":\"")},
        {"no port part", QStringLiteral("127.0.0.1"),
         QStringLiteral("Windows socket error: Invalid argument (22), on API 'connect'"), true,
         QStringLiteral("Connection to 127.0.0.1:0 failed: the port after the \":\" must be a number from 1 to 65535")},
        {"port beyond 16 bits", QStringLiteral("127.0.0.1:%1").arg(65536 + peer.Port()),
         QStringLiteral("Windows socket error: Invalid argument (22), on API 'connect'"), true,
         QStringLiteral("Connection to 127.0.0.1:%1 failed: the port after the \":\" must be a number from 1 to 65535")
             .arg(65536 + peer.Port())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialogs.clear();
        StartWithServer(row.server);
        Tick();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !MessagesShown().isEmpty(); }));
        EXPECT_EQ(MessagesShown(), QStringList{row.message});
        EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtError);
        EXPECT_EQ(DebugLines().contains(QStringLiteral("Disconnected")), row.logsDisconnected);
        EXPECT_TRUE(DebugLines().contains(row.debug)) << DebugLines().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(w->IsConnected());
        EXPECT_EQ(peer.ConnectionCount(), 0);
        DestroyWindow();
    }
}

TEST_F(ConnectionTest, ConnectionMenuReconnectsWithTheNewSettings)
{
    TestMooPeer other;
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    Answer_(Ok({other.Address(), QString()}));
    connectionAction()->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return other.IsConnected() && w->IsConnected(); }));
    EXPECT_EQ(dialogs[0].values, (QStringList{peer.Address(), QString()})); // the values held in memory
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Disconnected")));
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("Server=") + other.Address()));
    EXPECT_FALSE(ReadIni().contains(QStringLiteral("LoginProtected")));
}

// Queued commands and buffered bytes meant for one server never reach another.
TEST_F(ConnectionTest, SwitchingServersDropsWhatWasQueuedForTheOldOne)
{
    TestMooPeer other;
    StartWithServer(peer.Address(), QStringLiteral("connect Secret"));
    Tick();
    ASSERT_TRUE(WaitConnected());
    connectBox()->click(); // offline: the login stays queued, plus a bulk upload
    ASSERT_TRUE(WaitDisconnected());
    w->SendBulk("@program #1:x\n.\n");
    ASSERT_EQ(w->Stream().Queued().size(), 1);
    // A pending deferred action meant for the old server (fetching a new verb, say).
    bool deferredRan = false;
    w->Stream().Defer([&] { deferredRan = true; });

    Answer_(Ok({other.Address(), QString()}));
    connectionAction()->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return other.IsConnected() && w->IsConnected(); }));
    for (int i = 0; i < 4; ++i)
        TickAfter(1000);
    QTest::qWait(50);
    EXPECT_TRUE(other.Received().isEmpty());
    EXPECT_TRUE(peer.Received().isEmpty());
    EXPECT_FALSE(deferredRan);
}

// The queue carries over to a reconnection to the same server; an upload
// made without a connection is not kept for one.
TEST_F(ConnectionTest, ReconnectingToTheSameServerKeepsTheQueueButNoUpload)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    connectBox()->click();
    ASSERT_TRUE(WaitDisconnected());
    w->SendBulk("first\n");
    w->QueueCommand(QStringLiteral("look"));
    connectBox()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ConnectionCount() == 2 && w->IsConnected(); }));
    TickAfter(1000);
    ASSERT_TRUE(WaitReceived("look\n"));
    QTest::qWait(30);
    EXPECT_EQ(peer.ReceivedOn(1), QByteArray("look\n"));
}

TEST_F(ConnectionTest, SendBulkLargerThanOneWriteArrivesWholeInOrder)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    peer.SetResponder({});
    QByteArray big;
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
        big += QByteArray::number(i) + '\n';
    w->SendBulk(big);
    // A command sent meanwhile follows the upload: inside it, it would cut one
    // of its lines in two and run as a line of the verb's code.
    commandLine()->setText(QStringLiteral("tail"));
    sendButton()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().size() >= big.size() + 5; }, 20000));
    const QByteArray got = peer.Received();
    EXPECT_EQ(got.size(), big.size() + 5);
    EXPECT_TRUE(got == big + "tail\n");
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Stream().SendBuffer().isEmpty(); }));
}

TEST_F(ConnectionTest, QueueReleasesOneEntryPerTickBesideTheCommandLine)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    w->QueueCommand(QStringLiteral("look"));
    w->QueueCommand(QStringLiteral(";1+1"));
    w->QueueCommand(QStringLiteral("say h\u00e9 \u20ac"));
    commandLine()->setText(QStringLiteral("typing"));
    commandLine()->setCursorPosition(2);
    TickAfter(1000);
    ASSERT_TRUE(WaitReceived("look\n"));
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    // What the user was typing stays as it was.
    EXPECT_EQ(commandLine()->text(), QStringLiteral("typing"));
    EXPECT_EQ(commandLine()->cursorPosition(), 2);
    TickAfter(1000);
    TickAfter(1000);
    ASSERT_TRUE(WaitReceived("\n;1+1\nsay"));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedLines().size() == 3; }));
    // One byte per character: é as itself, the euro sign (not in Latin-1) as "?".
    EXPECT_EQ(peer.ReceivedLines(), (QList<QByteArray>{"look", ";1+1", "say h\xE9 ?"}));
    EXPECT_EQ(HistoryLines(), (QStringList{"look", ";1+1", QStringLiteral("say h\u00e9 \u20ac")}));
    EXPECT_TRUE(w->Stream().Queued().isEmpty());
}

TEST_F(ConnectionTest, SendingWhileDisconnectedIsRecordedButReachesNoServer)
{
    NewWindow();
    w->Stream().ClearDeferred();
    commandLine()->setText(QStringLiteral("look"));
    sendButton()->click();
    w->QueueCommand(QStringLiteral("queued"));
    w->Stream().QueueLogin(QStringLiteral("private"));
    TickAfter(1000);
    TickAfter(1000);
    EXPECT_EQ(HistoryLines(), (QStringList{"look", "queued"}));
    EXPECT_TRUE(w->Stream().Queued().isEmpty());
    EXPECT_EQ(peer.ConnectionCount(), 0);
}

// ---------------------------------------------------------------- deferred action

TEST_F(ConnectionTest, DeferredActionWaitsForTwoQuietSecondsWithTheQueueEmpty)
{
    NewWindow();
    int runs = 0;
    w->Stream().Defer([&] { ++runs; });
    for (const char* c : {"a", "b", "c"})
        w->QueueCommand(QString::fromLatin1(c));
    TickAfter(1000); // a
    TickAfter(1000); // b
    TickAfter(1000); // c
    EXPECT_EQ(runs, 0);
    TickAfter(1000); // 1 s after c
    EXPECT_EQ(runs, 0);
    // Text received now starts the quiet time again.
    w->ReceivePiece("x");
    TickAfter(1000);
    EXPECT_EQ(runs, 0);
    TickAfter(1000);
    EXPECT_EQ(runs, 1);
    TickAfter(5000);
    EXPECT_EQ(runs, 1);
}

TEST_F(ConnectionTest, DeferredSlotIsEmptiedBeforeItsClosureRunsAfterTheTick)
{
    NewWindow();
    std::vector<std::string> order;
    bool slotEmptyInside = false;
    w->Stream().Defer([&] {
        order.push_back("closure");
        slotEmptyInside = !w->Stream().HasDeferred();
        w->Stream().Defer([&] { order.push_back("second"); });
    });
    // The closure runs after the tick has returned, not inside it.
    w->QueueTick(queueTimer());
    order.push_back("tick returned");
    ProcessEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"tick returned", "closure"}));
    EXPECT_TRUE(slotEmptyInside);
    EXPECT_TRUE(w->Stream().HasDeferred());
    TickAfter(2000);
    EXPECT_EQ(order.back(), "second");
    // Setting twice before it runs: only the second runs.
    int first = 0, second = 0;
    w->Stream().Defer([&] { ++first; });
    w->Stream().Defer([&] { ++second; });
    TickAfter(2000);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(ConnectionTest, SettingsDialogOpenedAtStartLeavesTheQueueTicking)
{
    // The real timer this time, fast, so the test does not wait whole seconds.
    NewWindow(false);
    queueTimer()->setInterval(10);
    bool released = false;
    Answer_([&](const DialogRequest& req) {
        EXPECT_EQ(req.kind, DialogRequest::ConnectionSettings);
        // While the dialog is open, ticks keep releasing queued commands.
        w->QueueCommand(QStringLiteral("one"));
        w->QueueCommand(QStringLiteral("two"));
        released = TestMooPeer::WaitFor([&] { return HistoryLines() == QStringList{"one", "two"}; }, 3000);
        return DialogReply{DialogReply::mrCancel, {}};
    });
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !dialogs.isEmpty(); }, 3000));
    EXPECT_TRUE(released);
    ProcessEvents();
}

// ---------------------------------------------------------------- command line and history

TEST_F(ConnectionTest, SendWritesTheLineAndOneLineFeedAndRecordsIt)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    commandLine()->setText(QStringLiteral("look"));
    sendButton()->click();
    ASSERT_TRUE(WaitReceived("look\n"));
    EXPECT_TRUE(commandLine()->text().isEmpty());
    sendButton()->click(); // empty: a bare line feed and an empty history line
    ASSERT_TRUE(WaitReceived("look\n\n"));
    EXPECT_EQ(HistoryLines(), (QStringList{"look", ""}));
    // The pane's caret sits on the empty line after the last entry.
    EXPECT_EQ(historyPane()->textCursor().blockNumber(), 2);
    EXPECT_FALSE(terminal()->toPlainText().contains(QStringLiteral("\nlook\n"))); // no local echo
}

// A paste of many lines into the command line: nothing is cut (QLineEdit
// keeps 32,767 characters unless told otherwise), a question names the number
// of lines first, and every line goes whole or not at all.
TEST_F(ConnectionTest, APasteOfManyLinesAsksFirstAndSendsEveryLineWhole)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("say line %1 of a long paste meant for an editor").arg(i, 4, 10, QLatin1Char('0'));
    const QString paste = lines.join(QLatin1Char('\n'));
    ASSERT_GT(paste.size(), 40000);
    QApplication::clipboard()->setText(paste);
    commandLine()->setFocus();
    commandLine()->clear();
    commandLine()->paste();
    ASSERT_EQ(commandLine()->text(), paste) << "nothing is cut";

    Answer_(Cancel());
    sendButton()->click();
    ASSERT_EQ(MessagesShown().size(), 1);
    EXPECT_TRUE(MessagesShown().first().contains(QStringLiteral("2,000 lines"))) << MessagesShown().first().toStdString();
    QTest::qWait(50);
    EXPECT_TRUE(peer.Received().isEmpty());
    EXPECT_EQ(commandLine()->text(), paste);

    Answer_(Ok());
    sendButton()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedLines().size() >= 2000; }));
    QList<QByteArray> got = peer.ReceivedLines();
    while (!got.isEmpty() && got.last().isEmpty())
        got.removeLast();
    ASSERT_EQ(got.size(), 2000);
    EXPECT_EQ(QString::fromLatin1(got.last()), lines.last());
    EXPECT_TRUE(commandLine()->text().isEmpty());

    // A line the server would not receive as it stands: nothing goes.
    const qsizetype sent = peer.Received().size();
    commandLine()->setText(QStringLiteral("say one\nsay caf\u00e9"));
    sendButton()->click();
    QTest::qWait(50);
    EXPECT_EQ(peer.Received().size(), sent);
    EXPECT_TRUE(MessagesShown().last().contains(QStringLiteral("Line 2, column 8"))) << MessagesShown().last().toStdString();
}

struct WalkCase {
    const char* name;
    std::vector<const char*> keys; // "U" last command, "D" next command, "S:x" send x, "C:n" click line n
    std::vector<const char*> expected; // command line after each key (sends give "")
};

class HistoryWalkTest : public WindowTestBase, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(HistoryWalkTest, WalksByTheCaretLineWithoutWrapping)
{
    NewWindow();
    w->Stream().ClearDeferred();
    for (const char* cmd : {"a", "b", "c"}) {
        commandLine()->setText(QString::fromLatin1(cmd));
        w->SendCommand(sendButton());
    }
    const WalkCase& c = GetParam();
    ASSERT_EQ(c.keys.size(), c.expected.size());
    for (size_t i = 0; i < c.keys.size(); ++i) {
        const QString k = QString::fromLatin1(c.keys[i]);
        if (k == QLatin1String("U")) {
            previousCommandAction()->trigger();
        } else if (k == QLatin1String("D")) {
            nextCommandAction()->trigger();
        } else if (k.startsWith(QLatin1String("S:"))) {
            commandLine()->setText(k.mid(2));
            w->SendCommand(sendButton());
        } else if (k.startsWith(QLatin1String("C:"))) {
            QTextCursor cur(historyPane()->document()->findBlockByNumber(k.mid(2).toInt()));
            historyPane()->setTextCursor(cur);
        }
        EXPECT_EQ(commandLine()->text(), QString::fromLatin1(c.expected[i])) << "after key " << i << " " << c.keys[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistoryWalkTest,
    ::testing::Values(WalkCase{"up_to_the_first_and_stays", {"U", "U", "U", "U"}, {"c", "b", "a", "a"}},
                      WalkCase{"then_down_to_the_last_and_stays", {"U", "U", "U", "U", "D", "D", "D"},
                               {"c", "b", "a", "a", "b", "c", "c"}},
                      WalkCase{"send_returns_to_the_end", {"U", "U", "S:d", "U"}, {"c", "b", "", "d"}},
                      WalkCase{"click_sets_the_position", {"C:0", "D"}, {"", "b"}},
                      WalkCase{"down_at_the_end_gives_the_last", {"D"}, {"c"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConnectionTest, WalkingAnEmptyHistoryChangesNothing)
{
    NewWindow();
    commandLine()->setText(QStringLiteral("mine"));
    previousCommandAction()->trigger();
    nextCommandAction()->trigger();
    EXPECT_EQ(commandLine()->text(), QStringLiteral("mine"));
}

// ---------------------------------------------------------------- the line readers

// The readers get each line trimmed of its line end and trailing blanks; a
// line still open waits for its line feed.
TEST_F(ConnectionTest, ReadersGetTrimmedLinesInOrder)
{
    NewWindow();
    w->Stream().ClearDeferred();
    QStringList seen;
    QObject::connect(w.get(), &TfrmTarnwickMain::LineExamined, w.get(), [&](const QString& line) { seen << line; });
    w->ReceivePiece("one  \t\r\nswitch\r\ntwo\r\n   \r\nthree");
    EXPECT_EQ(seen, (QStringList{"one", "switch", "two", ""}));
    w->ReceivePiece("\n");
    EXPECT_EQ(seen.last(), QStringLiteral("three"));
    terminal()->WriteNow();
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("three")));
    // Before any conversation started, lines are only shown.
    EXPECT_EQ(Reading(), Reader::None);
}

// ---------------------------------------------------------------- uploads cut by a disconnection

// An upload whose first bytes went out on a connection that then closed is not
// continued on the next one (its rest would run as commands), and one queued
// behind it that had not started is not sent either: its verdict would be
// read by nobody, over whatever was done to the verb meanwhile.
TEST_F(ConnectionTest, UploadsCutByADisconnectionAreNotContinued)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    peer.SetResponder({});
    peer.PauseReading(true);
    // Larger than what the system's buffers on both ends take while the peer does not read.
    QByteArray first = "@program #97:big\n";
    for (int i = 0; first.size() < 48 * 1024 * 1024; ++i)
        first += "x = \"" + QByteArray(200, 'a' + i % 26) + "\";\n";
    first += ".\n";
    const QByteArray second = "@program #97:small\nreturn 1;\n.\n";
    w->SendBulk(first);
    w->SendBulk(second);
    // Wait until some of the first went out and the rest stalls.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Stream().SendBuffer().size() < first.size() + second.size(); }, 20000));
    qsizetype left = -1;
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        const qsizetype now = w->Stream().SendBuffer().size();
        const bool still = now == left;
        left = now;
        QTest::qWait(50);
        return still;
    }, 20000));
    const qsizetype notSent = w->Stream().SendBuffer().size();
    ASSERT_GT(notSent, second.size());
    ASSERT_LT(notSent, first.size() + second.size());

    connectBox()->click(); // the connection closes
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("%1 bytes of uploads were not sent").arg(notSent)))
        << DebugLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w->Stream().SendBuffer().isEmpty());

    peer.PauseReading(false);
    connectBox()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ConnectionCount() == 2 && w->IsConnected(); }));
    QTest::qWait(50);
    EXPECT_TRUE(peer.ReceivedOn(1).isEmpty()) << peer.ReceivedOn(1).size() << " bytes on the second connection";
    EXPECT_LE(peer.ReceivedOn(0).size(), first.size() + second.size() - notSent);
}

// An upload started before the login has gone follows the login: before it
// the server takes each line as a login-screen command.
TEST_F(ConnectionTest, AnUploadWaitsForTheLoginOfItsConnection)
{
    StartWithServer(peer.Address(), QStringLiteral("connect Wizard"));
    Tick();
    ASSERT_TRUE(WaitConnected());
    peer.SetResponder({});
    const QByteArray upload = "@program #97:other\nreturn 2;\n.\n";
    w->SendBulk(upload);
    QTest::qWait(50);
    EXPECT_TRUE(peer.Received().isEmpty());
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().endsWith(upload); }));
    EXPECT_EQ(peer.Received().toStdString(), ("connect Wizard\n" + upload).toStdString());
}

// ---------------------------------------------------------------- login, command line

// A clear Login beside a protected one is the user's newest word.
TEST_F(ConnectionTest, ClearLoginBesideAProtectedOneIsTakenProtectedAndRemoved)
{
    WriteIni({});
    const QString old = LoginProtect::Protect(QStringLiteral("connect Old"), LoginProtect::KeyFilePath());
    WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\nLoginProtected=" + old.toUtf8() +
             "\nLogin=connect Wizard\n");
    NewWindow();
    Tick();
    ASSERT_TRUE(WaitConnected());
    TickAfter(1000);
    ASSERT_TRUE(WaitReceived("\n"));
    EXPECT_EQ(peer.Received().toStdString(), "connect Wizard\n");
    const QString after = ReadIni();
    EXPECT_FALSE(after.contains(QStringLiteral("Login=")));
    EXPECT_FALSE(after.contains(QStringLiteral("Wizard")));
    // The protected value is now the new one: the next start uses it.
    DestroyWindow();
    NewWindow();
    EXPECT_EQ(w->ReadLoginCommand(), QStringLiteral("connect Wizard"));
}

TEST_F(ConnectionTest, EachLineOfAPastedTextIsACommandOfItsOwn)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    peer.SetResponder({});
    struct Row {
        const char* name;
        QString text;
        QByteArray sent;
        QStringList history;
    };
    const Row rows[] = {
        {"LF", "say a\nsay b", "say a\nsay b\n", {"say a", "say b"}},
        {"CR", "say a\rsay b", "say a\nsay b\n", {"say a", "say b"}},
        {"CR LF and an empty line between", "say a\r\n\r\nsay b\r\n", "say a\n\nsay b\n", {"say a", "", "say b"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype before = peer.Received().size();
        const QStringList historyBefore = HistoryLines();
        commandLine()->setText(row.text);
        sendButton()->click();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().size() >= before + row.sent.size(); }));
        EXPECT_EQ(peer.Received().mid(before).toStdString(), row.sent.toStdString());
        EXPECT_EQ(HistoryLines().mid(historyBefore.size()), row.history);
        EXPECT_TRUE(commandLine()->text().isEmpty());
    }
    // Each entry is recalled on its own.
    previousCommandAction()->trigger();
    EXPECT_EQ(commandLine()->text(), QStringLiteral("say b"));
    previousCommandAction()->trigger();
    EXPECT_EQ(commandLine()->text(), QString());
}

TEST_F(ConnectionTest, EmptyServerConfirmedShowsTheDialogOnceMore)
{
    NewWindow();
    w->Stream().ClearDeferred();
    Answer_(Ok({QStringLiteral("   "), QString()})); // blanks only: stored trimmed, so empty
    Answer_(Cancel());
    connectionAction()->trigger();
    ProcessEvents();
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[1].kind, DialogRequest::ConnectionSettings);
    EXPECT_EQ(client()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(MessagesShown().isEmpty());
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("Server=\n")) || ReadIni().contains(QStringLiteral("Server=\r\n")));

    // A server typed with blanks around it is stored without them and connects.
    Answer_(Ok({QStringLiteral("  ") + peer.Address() + QStringLiteral(" "), QString()}));
    connectionAction()->trigger();
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("Server=") + peer.Address() + QLatin1Char('\n')));
}

// A send failure on an open connection (no system call fails on demand here:
// the socket's error signal stands in for it).
TEST_F(ConnectionTest, SendFailureIsReportedAndClosesTheConnection)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    emit client()->errorOccurred(QAbstractSocket::NetworkError);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !MessagesShown().isEmpty(); }));
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("Windows socket error: Network is unreachable (101), on API 'send'")});
    EXPECT_FALSE(w->IsConnected());
    EXPECT_FALSE(connectBox()->isChecked());
    EXPECT_EQ(DebugLines().last(), QStringLiteral("Disconnected"));
}

// ---------------------------------------------------------------- failures in handlers

TEST_F(ConnectionTest, AFailingDeferredActionIsShownAndTheProgramGoesOn)
{
    StartWithServer(peer.Address());
    Tick();
    ASSERT_TRUE(WaitConnected());
    w->Stream().Defer([] { throw std::runtime_error("libsodium could not be initialised"); });
    TickAfter(3000);
    ProcessEvents();
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("libsodium could not be initialised")});
    EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtError);
    commandLine()->setText(QStringLiteral("look"));
    sendButton()->click();
    EXPECT_TRUE(WaitReceived("look\n"));
}

// An examiner that throws: the box shows its text, the rest of the piece is
// still decoded, and the socket goes on delivering.
class ThrowingProbe : public TfrmTarnwickMain {
public:
    QStringList seen;
    void Tap() { connect(this, &TfrmTarnwickMain::LineExamined, this, &ThrowingProbe::Examine); }
    void Examine(const QString& line)
    {
        seen << line;
        if (line == QLatin1String("boom"))
            throw std::runtime_error("examiner failed");
    }
};

TEST_F(ConnectionTest, AFailingExaminerIsShownAndReadingGoesOn)
{
    WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\n");
    auto* probe = new ThrowingProbe;
    w.reset(probe);
    queueTimer()->stop();
    peer.SetWelcome({});
    Tick();
    ASSERT_TRUE(WaitConnected());
    probe->Tap();
    peer.Send("one\r\nboom\r\ntwo\r\n");
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return probe->seen.contains(QStringLiteral("two")); }));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !MessagesShown().isEmpty(); }));
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("examiner failed")});
    peer.Send("three\r\n");
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return probe->seen.contains(QStringLiteral("three")); }));
    EXPECT_EQ(probe->seen, (QStringList{"one", "boom", "two", "three"}));
    terminal()->WriteNow();
    EXPECT_EQ(terminal()->toPlainText(), QStringLiteral("one\nboom\ntwo\nthree\n"));
}

// ---------------------------------------------------------------- message boxes while reading

// Examiners that open a message box while more bytes arrive.
class BoxProbe : public TfrmTarnwickMain {
public:
    QStringList seen;
    std::function<void()> onAsk;
    void Tap() { connect(this, &TfrmTarnwickMain::LineExamined, this, &BoxProbe::Examine); }
    void Examine(const QString& line)
    {
        seen << line;
        if (line == QLatin1String("ask") && onAsk)
            onAsk();
    }
};

class ReadReentryTest : public ConnectionTest {
protected:
    BoxProbe* Start()
    {
        WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\n");
        auto* probe = new BoxProbe;
        w.reset(probe);
        queueTimer()->stop();
        peer.SetWelcome({});
        Tick();
        EXPECT_TRUE(WaitConnected());
        probe->Tap();
        return probe;
    }
    QString Pane()
    {
        terminal()->WriteNow();
        return terminal()->toPlainText();
    }
};

// The way examiners show boxes: after the read handler has returned, so the
// terminal and the examiner keep getting text while the box is open.
TEST_F(ReadReentryTest, BoxShownAfterTheHandlerLetsTextFlowWhileOpen)
{
    BoxProbe* probe = Start();
    probe->onAsk = [&] { DialogSeam::ShowMessageLater(w.get(), QStringLiteral("Verb not found."), DialogRequest::mtError); };
    bool flowedWhileOpen = false;
    Answer_([&](const DialogRequest&) {
        peer.Send("two\r\nthree\r\n");
        flowedWhileOpen = TestMooPeer::WaitFor([&] { return probe->seen.contains(QStringLiteral("three")); });
        return DialogReply{DialogReply::mrOk, {}};
    });
    peer.Send("one\r\nask\r\nrest of the piece\r\n");
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !dialogs.isEmpty(); }));
    EXPECT_TRUE(flowedWhileOpen);
    EXPECT_EQ(probe->seen, (QStringList{"one", "ask", "rest of the piece", "two", "three"}));
    EXPECT_EQ(Pane(), QStringLiteral("one\nask\nrest of the piece\ntwo\nthree\n"));
}

// A box opened inside the read handler itself, while more bytes arrive and the
// handler is entered again from the box's loop: nothing is lost, nothing
// overtakes the rest of the piece in hand.
TEST_F(ReadReentryTest, HandlerEnteredAgainFromABoxKeepsTheOrder)
{
    BoxProbe* probe = Start();
    probe->onAsk = [&] { DialogSeam::ShowMessage(w.get(), QStringLiteral("Verb not found.")); };
    Answer_([&](const DialogRequest&) {
        peer.Send("two\r\nthree\r\n");
        // The bytes arrive while the box is open; the socket calls the handler again.
        EXPECT_TRUE(TestMooPeer::WaitFor([&] { return client()->bytesAvailable() >= 12; }));
        w->ReadConnection(client());
        return DialogReply{DialogReply::mrOk, {}};
    });
    peer.Send("one\r\nask\r\nrest of the piece\r\n");
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return probe->seen.contains(QStringLiteral("three")); }));
    EXPECT_EQ(probe->seen, (QStringList{"one", "ask", "rest of the piece", "two", "three"}));
    EXPECT_EQ(Pane(), QStringLiteral("one\nask\nrest of the piece\ntwo\nthree\n"));
}

} // namespace

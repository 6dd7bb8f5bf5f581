// The connection without a window, against the test MOO peer on 127.0.0.1
// (plain and TLS): opening, the login first, drops and their reconnection on
// the test clock, ends that are meant, certificates, the texts of failures,
// and the byte accounting with the outgoing stream.
#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "Clock.h"
#include "OutgoingStream.h"
#include "ServerConnection.h"
#include "TestCertificates.h"
#include "TestMooPeer.h"
#include "TlsTrust.h"

namespace {

// Queued first on each connection; the peer's bytes are compared against "connect Wizard\n".
const QString kLogin = QStringLiteral("connect Wizard");

class ServerConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Core tests have no application of their own; the sockets need one.
        static int argc = 1;
        static char name[] = "test_serverconnection";
        static char* argv[] = {name, nullptr};
        // Made once and kept for the whole process, and only when no application exists yet, so a
        // test binary never gets a second one.
        if (!QCoreApplication::instance())
            static QCoreApplication app(argc, argv);
    }

    void SetUp() override
    {
        // The clock reads the fixture's now, so reconnection delays pass only when TickAfter adds
        // to it; TearDown clears the source before the fixture is destroyed.
        Clock::SetSource([this] { return now; });
        MakeConnection();
    }

    // A new connection on a new stream, every record of the last one forgotten.
    void MakeConnection()
    {
        // The old connection is destroyed before its stream is replaced, since it was built on a
        // reference to that stream.
        conn.reset();
        stream = std::make_unique<OutgoingStream>();
        opened.clear();
        losses.clear();
        questions.clear();
        events.clear();
        failures.clear();
        debug.clear();
        received.clear();
        pendingLine.clear();
        conn = std::make_unique<ServerConnection>(*stream);
        // login tells whether the login was queued; attempt is the reconnection attempt, 0 for a
        // first open.
        QObject::connect(conn.get(), &ServerConnection::Opened, [this](bool login, int attempt) {
            opened.push_back({login, attempt});
        });
        QObject::connect(conn.get(), &ServerConnection::Received, [this](const QByteArray& piece) { Receive(piece); });
        QObject::connect(conn.get(), &ServerConnection::Lost, [this](const ServerConnection::Loss& l) {
            losses.push_back(l);
            events << QStringLiteral("lost");
        });
        QObject::connect(conn.get(), &ServerConnection::Reconnecting, [this](int s) {
            events << QStringLiteral("reconnecting in %1").arg(s);
        });
        QObject::connect(conn.get(), &ServerConnection::Closed, [this] { events << QStringLiteral("closed"); });
        QObject::connect(conn.get(), &ServerConnection::AskAboutCertificate,
                         [this](const ServerConnection::CertificateQuestion& q) { questions.push_back(q); });
        QObject::connect(conn.get(), &ServerConnection::Failure, [this](const QString& text) { failures << text; });
        QObject::connect(conn.get(), &ServerConnection::Debug, [this](const QString& line) { debug << line; });
    }

    void TearDown() override
    {
        conn.reset();
        Clock::SetSource({});
    }

    // As the window's decoder: every complete line goes to the connection.
    void Receive(const QByteArray& piece)
    {
        // Every byte is kept in received for checks, and only the unfinished tail stays in
        // pendingLine: pieces "Wel" and "come\r\nX" give the line "Welcome" and leave "X".
        received += piece;
        pendingLine += piece;
        qsizetype end;
        while ((end = pendingLine.indexOf('\n')) >= 0) {
            QByteArray line = pendingLine.left(end);
            pendingLine.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            conn->LineReceived(QString::fromLatin1(line));
        }
    }

    // An empty pinned fingerprint means no certificate is trusted yet.
    void OpenTo(const TestMooPeer& peer, bool tls = false, const QString& pinned = {})
    {
        conn->SetServer(QStringLiteral("127.0.0.1"), peer.Port());
        conn->SetTls(tls);
        conn->SetLogin(kLogin);
        conn->SetPinnedFingerprint(pinned);
        conn->Open();
    }
    bool WaitOpen(const TestMooPeer& peer)
    {
        // Waits until both sides see the connection, not only our socket.
        return TestMooPeer::WaitFor([&] { return conn->IsOpen() && peer.IsConnected(); });
    }
    // One tick of the queue timer after ms: what a command entry holds goes as a line.
    void TickAfter(qint64 ms)
    {
        // Advances the test clock by ms before the tick, so the delays wait on now and not on real
        // time.
        now += ms;
        OutgoingStream::TickResult tick = conn->Tick(now, Clock::ZeroDateTime(), false);
        // Only a command entry the tick releases is sent; held lines and uploads go out from the
        // stream itself.
        if (tick.command)
            conn->SendLine(tick.command->text);
    }
    QString DebugText() const { return debug.join(QLatin1Char('\n')); }

    // The test clock starts at 1000000 ms and moves only through TickAfter.
    qint64 now = 1'000'000;
    std::unique_ptr<OutgoingStream> stream;
    std::unique_ptr<ServerConnection> conn;
    QList<std::pair<bool, int>> opened;
    QList<ServerConnection::Loss> losses;
    QList<ServerConnection::CertificateQuestion> questions;
    QStringList events;
    QStringList failures;
    QStringList debug;
    QByteArray received;
    QByteArray pendingLine;
};

// ---------------------------------------------------------------- opening and the login

TEST_F(ServerConnectionTest, OpensReceivesAndSendsTheLoginBeforeAnythingOfOurs)
{
    TestMooPeer peer;
    OpenTo(peer);
    ASSERT_TRUE(WaitOpen(peer));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], std::make_pair(true, 0)) << "the login queued, no reconnection";
    EXPECT_TRUE(debug.contains(QStringLiteral("Connected to ") + peer.Address()));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return received.contains("Welcome"); })) << "the server's text comes in";

    // A command line and an upload in the second the connection opens wait for the login.
    EXPECT_TRUE(stream->HoldsForLogin());
    EXPECT_TRUE(conn->SendLine(QStringLiteral("look")));
    conn->SendBulk("@program #1:x\nreturn 1;\n.\n");
    // A condition that is never true simply runs the event loop for 100 ms, giving any bytes that
    // would go out the chance to reach the peer.
    TestMooPeer::WaitFor([] { return false; }, 100);
    EXPECT_TRUE(peer.Received().isEmpty()) << "nothing of ours before the login";

    // One second on the test clock releases the login, and the held line and the upload then
    // follow in the order they were given.
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().endsWith(".\n"); }));
    EXPECT_EQ(peer.Received(), QByteArray("connect Wizard\nlook\n@program #1:x\nreturn 1;\n.\n"));
    EXPECT_FALSE(DebugText().contains(QStringLiteral("Wizard"))) << "the login is never logged";
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ServerConnectionTest, WithoutALoginNothingWaits)
{
    TestMooPeer peer;
    OpenTo(peer);
    // Closed at once and reopened with no login, so the Opened signal checked below comes from the
    // second open.
    conn->Close();
    conn->SetLogin(QString());
    conn->Open();
    ASSERT_TRUE(WaitOpen(peer));
    EXPECT_EQ(opened.last(), std::make_pair(false, 0));
    EXPECT_FALSE(stream->HoldsForLogin());
    // Sent at once, with no tick, because nothing is held when there is no login.
    EXPECT_TRUE(conn->SendLine(QStringLiteral("look")));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received() == "look\n"; })) << peer.Received().toStdString();
}

TEST_F(ServerConnectionTest, NothingGoesWithoutAConnection)
{
    EXPECT_FALSE(conn->IsOpen());
    EXPECT_FALSE(conn->SendLine(QStringLiteral("look")));
    conn->SendBulk("@program #1:x\n");
    // The stream's send buffer stays empty: the upload is refused, not kept for later.
    EXPECT_TRUE(stream->SendBuffer().isEmpty()) << "an upload without a connection is not taken";
}

// A server other than the last one: nothing meant for that one may go to it.
TEST_F(ServerConnectionTest, AnotherServerDropsWhatWasQueuedForTheLastOne)
{
    conn->SetServer(QStringLiteral("moo.example.org"), 7777);
    stream->Queue(QStringLiteral("@verbs #1"));
    // The host name is compared without regard to case, so "MOO.example.org" keeps the queued
    // command and only another host clears it.
    conn->SetServer(QStringLiteral("MOO.example.org"), 7777);
    EXPECT_EQ(stream->Queued().size(), 1) << "the same server, named in other case";
    conn->SetServer(QStringLiteral("other.example.org"), 7777);
    EXPECT_TRUE(stream->Queued().isEmpty());
}

// ---------------------------------------------------------------- drops and ends

TEST_F(ServerConnectionTest, ADropIsMendedOnTheTestClockWithTheLoginAgain)
{
    TestMooPeer peer;
    conn->SetReconnect(true);
    OpenTo(peer);
    ASSERT_TRUE(WaitOpen(peer));
    // The login goes out before the drop, so the peer's first connection got it.
    TickAfter(1000);

    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !losses.isEmpty(); }));
    EXPECT_EQ(losses[0].cause, ServerConnection::Loss::Cause::ServerClosed);
    EXPECT_FALSE(losses[0].intended);
    // The signals come in this order: the loss, the one-second delay, then the close.
    EXPECT_EQ(events, (QStringList{"lost", "reconnecting in 1", "closed"}));
    EXPECT_TRUE(debug.contains(QStringLiteral("The connection dropped; trying again in 1 s")));
    EXPECT_TRUE(conn->Reconnection().Waiting());

    // 999 ms is short of the delay; the next millisecond starts attempt 1.
    TickAfter(999);
    TestMooPeer::WaitFor([] { return false; }, 100);
    EXPECT_EQ(peer.ConnectionCount(), 1) << "not before its second is up";
    TickAfter(1);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ConnectionCount() == 2 && conn->IsOpen(); }));
    EXPECT_TRUE(debug.contains(QStringLiteral("Reconnecting to %1 (attempt 1)").arg(peer.Address())));
    // The reconnection opens as attempt 1 with the login queued again, and one more second sends
    // it on the second connection.
    EXPECT_EQ(opened.last(), std::make_pair(true, 1));
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedOn(1) == "connect Wizard\n"; }));
}

TEST_F(ServerConnectionTest, AttemptsThatFailSayWhyAndBackOffWithoutABox)
{
    auto peer = std::make_unique<TestMooPeer>();
    conn->SetReconnect(true);
    OpenTo(*peer);
    ASSERT_TRUE(WaitOpen(*peer));
    // Destroying the peer closes its connection and its port, so every later attempt fails.
    peer.reset();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !losses.isEmpty(); }));
    // Delays in seconds double after each failure; attempts 1 to 3 each start after the previous
    // delay, and each log line names the next one, so attempt 3, after 4 s, says 8 s.
    const int delays[] = {1, 2, 4, 8};
    for (int attempt = 1; attempt < int(std::size(delays)); ++attempt) {
        TickAfter(qint64(delays[attempt - 1]) * 1000);
        const QString said = QStringLiteral("Reconnection attempt %1 failed: ").arg(attempt);
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return debug.last().startsWith(said); })) << DebugText().toStdString();
        EXPECT_TRUE(debug.last().endsWith(QStringLiteral("; trying again in %1 s").arg(delays[attempt])));
        // More than 20 characters beyond the prefix must carry the system's reason.
        EXPECT_GT(debug.last().size(), said.size() + 20) << "the reason is given";
    }
    EXPECT_TRUE(failures.isEmpty()) << "no box for an attempt";

    // Closing stops the attempts.
    conn->Close();
    EXPECT_FALSE(conn->Reconnection().Waiting());
}

TEST_F(ServerConnectionTest, EndsThatAreMeantAreNotMended)
{
    struct Case {
        const char* what;
        // The unnamed fields keep their defaults: {"closed here", {}, false, true} gives quit
        // false, closeHere true and intended true.
        QByteArray lastLines;  // the server's last words before it closes
        bool quit = false;     // the user typed @quit
        bool closeHere = false;
        bool intended = true;
    };
    const Case cases[] = {
        {"closed here", {}, false, true},
        {"@quit typed", {}, true},
        {"the server's end of @quit", "*** Disconnected ***\r\n"},
        {"another login took the player", "*** Redirecting connection to new port ***\r\n"},
        // Any player can print the goodbye: followed by more text, it was not the server's.
        {"a goodbye someone printed", "*** Disconnected ***\r\nJoe grins.\r\n", false, false, false},
        {"a plain drop", "Joe grins.\r\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh connection and fresh records for each case, since the checks below read
        // losses[0].
        MakeConnection();
        TestMooPeer peer;
        conn->SetReconnect(true);
        OpenTo(peer);
        ASSERT_TRUE(WaitOpen(peer));
        // Said before the close, so the server's close counts as meant.
        if (c.quit)
            conn->ExpectServerClose();
        if (!c.lastLines.isEmpty()) {
            peer.Send(c.lastLines);
            // Waits until the lines have arrived, so the connection has seen them before the
            // close.
            ASSERT_TRUE(TestMooPeer::WaitFor([&] { return received.endsWith(c.lastLines); }));
        }
        if (c.closeHere)
            conn->Close();
        else
            peer.CloseConnection();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !losses.isEmpty(); }));
        EXPECT_EQ(losses[0].intended, c.intended);
        EXPECT_EQ(losses[0].cause, c.closeHere ? ServerConnection::Loss::Cause::ClosedHere
                                               : ServerConnection::Loss::Cause::ServerClosed);
        // Only an end that was not meant leaves a reconnection waiting.
        EXPECT_EQ(conn->Reconnection().Waiting(), !c.intended);
        // Three seconds on the test clock: an end that was not meant reconnects once, for a count
        // of 2, while a meant one never does.
        for (int i = 0; i < 3; ++i)
            TickAfter(1000);
        TestMooPeer::WaitFor([] { return false; }, 100);
        EXPECT_EQ(peer.ConnectionCount(), c.intended ? 1 : 2);
        // The connection goes before this case's peer does, so the peer's teardown reaches no
        // connection.
        conn.reset();
    }
}

// ---------------------------------------------------------------- failures

TEST_F(ServerConnectionTest, FailuresReachTheBoxInTheProgramsWords)
{
    quint16 refusedPort = 0;
    {
        // The probe takes a free local port and gives it up at the end of the block, leaving a
        // port where nothing listens.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        refusedPort = probe.serverPort();
    }
    struct Case {
        const char* what;
        QString host;
        int port;
        QString box;
        bool closed; // the window is told the connection is down
    };
    // Only the refused case leaves "closed" unsent; the other three report the connection down.
    const Case cases[] = {
        {"refused", QStringLiteral("127.0.0.1"), refusedPort, QStringLiteral("Asynchronous socket error 111"), false},
        {"no host", QString(), 7777, QStringLiteral("No address specified"), true},
        {"port 0", QStringLiteral("127.0.0.1"), 0,
         QStringLiteral("Windows socket error: Invalid argument (22), on API 'connect'"), true},
        {"port past 65535", QStringLiteral("127.0.0.1"), 65536 + 7777,
         QStringLiteral("Windows socket error: Invalid argument (22), on API 'connect'"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same connection is reused across cases, so only the records are cleared.
        failures.clear();
        events.clear();
        debug.clear();
        conn->SetServer(c.host, c.port);
        conn->Open();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !failures.isEmpty(); }));
        EXPECT_EQ(failures, QStringList{c.box});
        // value(0) gives an empty string when nothing was logged, so the check fails instead of
        // reading out of range.
        EXPECT_TRUE(debug.value(0).startsWith(QStringLiteral("Connection to %1:%2 failed: ").arg(c.host).arg(c.port)))
            << debug.value(0).toStdString();
        EXPECT_EQ(events.contains(QStringLiteral("closed")), c.closed);
        EXPECT_FALSE(conn->IsOpen());
    }
}

// No system call fails on demand here: the socket's error signal stands in for it.
TEST_F(ServerConnectionTest, AFailureOnTheOpenConnectionClosesIt)
{
    TestMooPeer peer;
    conn->SetReconnect(true);
    OpenTo(peer);
    ASSERT_TRUE(WaitOpen(peer));
    // The checks follow without any wait, so the failure is expected to be handled within this
    // emit.
    emit conn->Socket()->errorOccurred(QAbstractSocket::NetworkError);
    EXPECT_EQ(failures, QStringList{QStringLiteral("Windows socket error: Network is unreachable (101), on API 'send'")});
    EXPECT_FALSE(conn->IsOpen());
    ASSERT_EQ(losses.size(), 1);
    EXPECT_EQ(losses[0].cause, ServerConnection::Loss::Cause::Failed);
    EXPECT_FALSE(losses[0].intended) << "a failure is mended like a drop";
    EXPECT_EQ(events, (QStringList{"lost", "reconnecting in 1", "closed"}));
}

// ---------------------------------------------------------------- TLS

class ServerConnectionTlsTest : public ServerConnectionTest {
protected:
    static void SetUpTestSuite()
    {
        ServerConnectionTest::SetUpTestSuite();
        // Both certificates are made once for the suite; SetUp skips every test when either one is
        // missing.
        first = MakeSelfSignedCertificate();
        second = MakeSelfSignedCertificate();
    }
    void SetUp() override
    {
        ServerConnectionTest::SetUp();
        if (!first || !second)
            GTEST_SKIP() << "openssl could not make a test certificate";
        // The peer is a member, built before SetUp, and serves the first certificate from before
        // any open.
        peer.UseTls(first->cert, first->key);
    }
    // The server key built the same way as in the questions and in Trust.
    QString Key() const { return TlsTrust::ServerKey(QStringLiteral("127.0.0.1"), peer.Port()); }

    static inline std::optional<TestCertificate> first;
    static inline std::optional<TestCertificate> second;
    TestMooPeer peer;
};

TEST_F(ServerConnectionTlsTest, AFirstCertificateIsAskedAboutAndTrustOpensInsideTls)
{
    OpenTo(peer, true);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !questions.isEmpty(); }));
    const ServerConnection::CertificateQuestion& q = questions[0];
    EXPECT_EQ(q.server, Key());
    EXPECT_EQ(q.fingerprint, TlsTrust::Fingerprint(first->cert));
    // Nothing is pinned yet, so the question carries no trusted fingerprint and is not marked as a
    // change.
    EXPECT_TRUE(q.trusted.isEmpty());
    EXPECT_FALSE(q.changed);
    EXPECT_FALSE(q.reasons.isEmpty());
    EXPECT_FALSE(conn->IsOpen());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(failures.isEmpty()) << "the question is the only thing the user sees";
    EXPECT_TRUE(peer.Received().isEmpty());

    // The answer counts only for the server it was asked about.
    EXPECT_FALSE(conn->Trust(QStringLiteral("127.0.0.1:1"), q.fingerprint));
    EXPECT_TRUE(conn->PinnedFingerprint().isEmpty());

    // Trusting the server that was asked about pins its fingerprint and opens the connection.
    EXPECT_TRUE(conn->Trust(q.server, q.fingerprint));
    ASSERT_TRUE(WaitOpen(peer)) << DebugText().toStdString();
    EXPECT_EQ(conn->PinnedFingerprint(), TlsTrust::Fingerprint(first->cert));
    EXPECT_TRUE(DebugText().contains(QStringLiteral("TLS: TLSv1.")));
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedLines().contains("connect Wizard"); }));
    // The login is the first line inside TLS.
    EXPECT_EQ(peer.ReceivedLines().value(0), QByteArray("connect Wizard"));
    EXPECT_EQ(questions.size(), 1);
}

TEST_F(ServerConnectionTlsTest, ThePinnedCertificateOpensWithoutAQuestion)
{
    // The peer's own certificate is pinned before the open, so no question is raised.
    OpenTo(peer, true, TlsTrust::Fingerprint(first->cert));
    ASSERT_TRUE(WaitOpen(peer)) << DebugText().toStdString();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(debug.contains(QStringLiteral("TLS: the certificate of %1 is the one trusted (%2)")
                                   .arg(Key(), TlsTrust::Fingerprint(first->cert))));
}

TEST_F(ServerConnectionTlsTest, AChangedCertificateIsAskedAboutWithBothFingerprints)
{
    // The second certificate is pinned while the peer serves the first, so the question carries
    // both fingerprints.
    OpenTo(peer, true, TlsTrust::Fingerprint(second->cert));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !questions.isEmpty(); }));
    const ServerConnection::CertificateQuestion& q = questions[0];
    EXPECT_TRUE(q.changed);
    EXPECT_EQ(q.fingerprint, TlsTrust::Fingerprint(first->cert));
    EXPECT_EQ(q.trusted, TlsTrust::Fingerprint(second->cert));
    EXPECT_FALSE(conn->IsOpen());
    EXPECT_TRUE(failures.isEmpty());
    TestMooPeer::WaitFor([] { return false; }, 100);
    EXPECT_TRUE(peer.Received().isEmpty());
    EXPECT_EQ(conn->PinnedFingerprint(), TlsTrust::Fingerprint(second->cert)) << "unanswered, the old trust stays";

    // Trusting the new fingerprint opens the connection without a second question.
    EXPECT_TRUE(conn->Trust(Key(), TlsTrust::Fingerprint(first->cert)));
    ASSERT_TRUE(WaitOpen(peer));
    EXPECT_EQ(questions.size(), 1);
}

// The server's certificate changes while attempts mend a drop: the attempt
// asks, and no further attempt goes to it meanwhile.
TEST_F(ServerConnectionTlsTest, AChangeFoundByAReconnectionAttemptAsksAndStopsTheAttempts)
{
    conn->SetReconnect(true);
    OpenTo(peer, true, TlsTrust::Fingerprint(first->cert));
    ASSERT_TRUE(WaitOpen(peer));
    // The peer's side of the handshake ends after ours: a close before it is never sent.
    TestMooPeer::WaitFor([] { return false; }, 200);
    // The peer switches certificates before the drop, so the next attempt meets the changed one.
    peer.UseTls(second->cert, second->key);
    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !losses.isEmpty(); })) << DebugText().toStdString();
    // One second starts attempt 1, which finds the change.
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !questions.isEmpty(); })) << DebugText().toStdString();
    EXPECT_TRUE(questions[0].changed);
    EXPECT_EQ(questions[0].fingerprint, TlsTrust::Fingerprint(second->cert));
    EXPECT_EQ(questions[0].trusted, TlsTrust::Fingerprint(first->cert));
    // No reconnection waits while the question is open.
    EXPECT_FALSE(conn->Reconnection().Waiting());
    EXPECT_TRUE(failures.isEmpty());
    const int connections = peer.ConnectionCount();
    // Three minutes on the test clock bring no new connection.
    for (int i = 0; i < 3; ++i)
        TickAfter(60000);
    TestMooPeer::WaitFor([] { return false; }, 100);
    EXPECT_EQ(peer.ConnectionCount(), connections);
    EXPECT_EQ(peer.ReceivedOn(1), QByteArray()) << "nothing went to the changed server";
}

// A plain server behind a TLS setting: the handshake fails and nothing goes in the clear.
TEST_F(ServerConnectionTest, APlainServerOnATlsSettingGetsNothingInTheClear)
{
    TestMooPeer plain;
    OpenTo(plain, true);
    // Allows up to 15 s for the handshake to fail.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !failures.isEmpty(); }, 15000)) << DebugText().toStdString();
    EXPECT_TRUE(failures.last().startsWith(QStringLiteral("The TLS handshake with ") + plain.Address()))
        << failures.last().toStdString();
    EXPECT_TRUE(failures.last().contains(QStringLiteral("never falls back")));
    EXPECT_FALSE(conn->IsOpen());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(plain.Received().contains("connect"));
}

// ---------------------------------------------------------------- byte accounting

// Large enough to fill the system's buffers on the loopback both ways.
QByteArray LargeUpload()
{
    // Lines are added until the text reaches 16 MiB; the first, x = "0 " followed by 60 a's and
    // ";\n, is 70 bytes, and the text ends with ".\n".
    QByteArray text = "@program #1:big\n";
    for (int i = 0; text.size() < 16 * 1024 * 1024; ++i)
        text += "x = \"" + QByteArray::number(i) + " " + QByteArray(60, 'a') + "\";\n";
    return text + ".\n";
}

TEST_F(ServerConnectionTest, ALargeUploadIsWrittenWholeAndInOrderAndCountedOut)
{
    TestMooPeer peer;
    // The peer answers nothing, so only our own bytes are exchanged.
    peer.SetResponder([](const QByteArray&) { return QByteArray(); });
    OpenTo(peer);
    ASSERT_TRUE(WaitOpen(peer));
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received() == "connect Wizard\n"; }));

    qint64 socketWrote = 0;
    // Counts only from here on, so the login written earlier is not included.
    QObject::connect(conn->Socket(), &QIODevice::bytesWritten, [&](qint64 n) { socketWrote += n; });
    // With the peer not reading, the system's buffers fill and part of the upload stays unwritten.
    peer.PauseReading(true);
    const QByteArray upload = LargeUpload();
    conn->SendBulk(upload);
    // A command sent while the upload goes out follows it instead of landing inside it.
    EXPECT_TRUE(conn->SendLine(QStringLiteral("say after")));
    TestMooPeer::WaitFor([] { return false; }, 300);
    EXPECT_GT(stream->UnwrittenBytes(), 0) << "the peer reads nothing: the socket still holds some";
    EXPECT_FALSE(stream->SendBuffer().isEmpty());

    peer.PauseReading(false);
    const QByteArray expected = "connect Wizard\n" + upload + "say after\n";
    // Up to 60 s for all 16 MiB to cross once the peer reads again.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedOn(0).size() >= expected.size(); }, 60000));
    EXPECT_TRUE(peer.ReceivedOn(0) == expected) << "whole and in order";
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return stream->UnwrittenBytes() == 0; }));
    EXPECT_TRUE(stream->SendBuffer().isEmpty());
    // sizeof counts the closing zero, hence the - 1: the line adds 10 bytes to the upload's size.
    EXPECT_EQ(socketWrote, upload.size() + qsizetype(sizeof "say after\n") - 1);
}

TEST_F(ServerConnectionTest, AnUploadCutByADropIsNotContinued)
{
    TestMooPeer peer;
    peer.SetResponder([](const QByteArray&) { return QByteArray(); });
    conn->SetReconnect(true);
    OpenTo(peer);
    ASSERT_TRUE(WaitOpen(peer));
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received() == "connect Wizard\n"; }));
    peer.PauseReading(true);
    conn->SendBulk(LargeUpload());
    TestMooPeer::WaitFor([] { return false; }, 300);
    // Some bytes must still be unwritten, so the drop cuts the upload partway.
    ASSERT_GT(stream->UnwrittenBytes(), 0);

    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !losses.isEmpty(); }, 15000));
    // Reading resumes after the loss, so the next connection is read normally.
    peer.PauseReading(false);
    // The count of dropped upload bytes is given with the loss and logged with the same number.
    EXPECT_GT(losses[0].unsent.uploadBytesDropped, 0);
    EXPECT_TRUE(debug.contains(QStringLiteral("%1 bytes of uploads were not sent").arg(losses[0].unsent.uploadBytesDropped)));
    EXPECT_TRUE(stream->SendBuffer().isEmpty());

    // One second starts attempt 1 on a new connection, and a second more releases the login.
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return conn->IsOpen() && peer.ConnectionCount() == 2; }));
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedOn(1) == "connect Wizard\n"; }))
        << peer.ReceivedOn(1).left(200).toStdString() << "\n" << DebugText().toStdString();
    // A further 200 ms shows that nothing of the cut upload follows the login.
    TestMooPeer::WaitFor([] { return false; }, 200);
    EXPECT_EQ(peer.ReceivedOn(1), QByteArray("connect Wizard\n")) << "the cut rest never follows";
}

} // namespace

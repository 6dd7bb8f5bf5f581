// The connection itself on the real server: TLS with trust on first use
// (ToastStunt's TLS listener), and reconnection when the server stops and
// starts again.
#include <QSslCertificate>
#include <QTest>

#include "IniFile.h"
#include "RealWindowTest.h"
#include "TlsTrust.h"

namespace {

// Every test of this fixture is skipped when the server has no TLS listener.
class RealTlsTest : public RealWindowTest {
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (RealServer::TlsAddress().isEmpty())
            GTEST_SKIP() << "this server has no TLS listener";
    }
    QString Key() const
    {
        return TlsTrust::ServerKey(QStringLiteral("127.0.0.1"), RealServer::TlsAddress().section(QLatin1Char(':'), 1).toInt());
    }
    // The fingerprint of the certificate the server was started with.
    static QString ServerFingerprint()
    {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(RealServer::CertificatePath());
        // Empty when the certificate file yields no certificate; the first test asserts it is not.
        return certs.isEmpty() ? QString() : TlsTrust::Fingerprint(certs.first());
    }
    // An answer that presses the same button in every dialog asked.
    static Answer Press(DialogReply::Button button)
    {
        return [button](const DialogRequest&) {
            DialogReply r;
            r.button = button;
            return r;
        };
    }
    // Only the certificate-trust questions among the recorded dialogs, in the order asked.
    QList<DialogRequest> TrustQuestions() const
    {
        QList<DialogRequest> asked;
        for (const DialogRequest& d : dialogs)
            if (d.kind == DialogRequest::TrustCertificate)
                asked << d;
        return asked;
    }
};

TEST_F(RealTlsTest, FirstUseAsksTrustLogsInAndTheNextConnectionAsksNothing)
{
    ASSERT_FALSE(ServerFingerprint().isEmpty()) << RealServer::CertificatePath().toStdString();
    // The answer is set before connecting, since the trust question comes during the handshake.
    Answer_(Press(DialogReply::mrTrust));
    StartConnecting(RealServer::TlsAddress(), "TLS=1\n");
    ASSERT_TRUE(RealServer::WaitFor([&] { return w->IsConnected(); })) << DebugLines().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(TrustQuestions().size(), 1);
    // The question carries the trust key first and the server's fingerprint second; trusting
    // stores that fingerprint under the key in the Certificates section.
    EXPECT_EQ(TrustQuestions().first().values.value(0), Key());
    EXPECT_EQ(TrustQuestions().first().values.value(1), ServerFingerprint());
    EXPECT_EQ(w->Settings()->ReadString(QStringLiteral("Certificates"), Key(), QString()), ServerFingerprint());
    TickSecond();
    ASSERT_TRUE(WaitLoggedIn()) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    // The debug log names the negotiated protocol, so this checks the session really runs over TLS
    // 1.3.
    EXPECT_TRUE(DebugLines().join(QLatin1Char('\n')).contains(QStringLiteral("TLS: TLSv1.3")));
    const int from = TerminalLines().size();
    Type(QStringLiteral(";1+1"));
    EXPECT_GE(WaitForTerminalLine(QStringLiteral("=> 2"), from), 0);
    Type(QStringLiteral("@quit"));
    ASSERT_TRUE(RealServer::WaitFor([&] { return !w->IsConnected(); }));

    // Known now: the next window connects without a word.
    dialogs.clear();
    // The second window's settings already hold the key and fingerprint the first one stored, so
    // nothing is asked.
    StartConnecting(RealServer::TlsAddress(),
                    "TLS=1\n[Certificates]\n" + Key().toUtf8() + "=" + ServerFingerprint().toUtf8() + "\n");
    ASSERT_TRUE(RealServer::WaitFor([&] { return w->IsConnected(); })) << DebugLines().join(QLatin1Char('\n')).toStdString();
    TickSecond();
    EXPECT_TRUE(WaitLoggedIn());
    EXPECT_TRUE(TrustQuestions().isEmpty());
}

TEST_F(RealTlsTest, AChangedCertificateAndARefusalLeaveNothingSent)
{
    struct Case {
        const char* what;
        QByteArray trusted; // kept before the connection
        const char* caption;
    };
    // An empty trusted value means a first-use question; any fingerprint other than the server's
    // brings the "Certificate Changed" question. Both are refused.
    const Case cases[] = {
        {"first use, refused", {}, "Unknown Certificate"},
        {"not the certificate trusted before",
         "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF",
         "Certificate Changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        Answer_(Press(DialogReply::mrCancel));
        QByteArray settings = "TLS=1\n";
        if (!c.trusted.isEmpty())
            settings += "[Certificates]\n" + Key().toUtf8() + "=" + c.trusted + "\n";
        StartConnecting(RealServer::TlsAddress(), settings);
        // Events are processed while waiting so the connection can reach the point where the
        // question is asked.
        ASSERT_TRUE(RealServer::WaitFor([&] {
            ProcessEvents();
            return TrustQuestions().size() == 1;
        })) << DebugLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(TrustQuestions().first().caption, QString::fromLatin1(c.caption));
        ProcessEvents();
        EXPECT_FALSE(w->IsConnected());
        // Zero bytes: nothing at all went out on the connection before the refusal.
        EXPECT_EQ(rw->bytesSent, 0) << "not a byte of the session, the login least of all";
        // A refusal leaves stored trust as it was: empty stays empty and the old fingerprint is
        // not replaced.
        EXPECT_EQ(w->Settings()->ReadString(QStringLiteral("Certificates"), Key(), QString()).toUtf8(), c.trusted);
        EXPECT_TRUE(terminal()->toPlainText().isEmpty());
        // Each case starts from a new window; the recorded dialogs are cleared at the top of the
        // loop.
        DestroyWindow();
    }
}

// The plain listener (on either server) behind a TLS setting: the handshake
// fails and the login never goes out in the clear.
TEST_F(RealWindowTest, APlainListenerOnATlsSettingIsNeverSentTheLogin)
{
    // The plain listener's address with TLS demanded in the settings.
    StartConnecting(RealServer::Address(), "TLS=1\n");
    ASSERT_TRUE(RealServer::WaitFor([&] {
        ProcessEvents();
        return !MessagesShown().isEmpty();
    })) << DebugLines().join(QLatin1Char('\n')).toStdString();
    // The first message shown names the plain address the handshake failed with.
    EXPECT_TRUE(MessagesShown().first().startsWith(QStringLiteral("The TLS handshake with ") + RealServer::Address()));
    EXPECT_FALSE(w->IsConnected());
    EXPECT_FALSE(terminal()->toPlainText().contains(QStringLiteral("*** Connected ***")));
}

// Run on its own (build.sh does): it stops the server and starts a fresh one.
class RealRestartTest : public RealTlsTest {
protected:
    void SetUp() override
    {
        // RealTlsTest's SetUp is skipped on purpose, so the reconnection test also runs on a
        // server without a TLS listener; the certificate test checks for one itself.
        RealWindowTest::SetUp();
        if (!RealServer::CanRestart())
            GTEST_SKIP() << "no way to restart the server was given";
    }
    void TearDown() override
    {
        // Whatever happened, the server runs again for whoever comes next.
        RealServer::Session probe;
        // A failed probe connection means the server is down, so a new one is started before the
        // next test.
        if (!probe.Connect(RealServer::Port()))
            RealServer::StartServer();
        RealWindowTest::TearDown();
    }
};

TEST_F(RealRestartTest, TheSessionComesBackWhenTheServerDoesWithTheLoginAndTheTabs)
{
    // Reconnect=1 turns on the automatic reconnection this test depends on.
    StartLoggedIn(RealServer::Address(), "Reconnect=1\n");
    w->AddTab(QStringLiteral("#97:testverb"), QStringLiteral("return 1;"), 1);
    const QStringList tabs = TabCaptions();
    Type(QStringLiteral("say before the restart"));
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("You say, \"before the restart\""), 0), 0);

    ASSERT_TRUE(RealServer::StopServer());
    ASSERT_TRUE(RealServer::WaitFor([&] { return !w->IsConnected(); }));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("The connection dropped; trying again in 1 s")))
        << DebugLines().join(QLatin1Char('\n')).toStdString();
    // Attempts fail while it is down: 1 s, then 2 s later.
    for (int i = 0; i < 3; ++i) {
        TickSecond();
        QTest::qWait(200);
    }
    EXPECT_TRUE(DebugLines().join(QLatin1Char('\n')).contains(QStringLiteral("Reconnection attempt 1 failed: ")))
        << DebugLines().join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(RealServer::StartServer());
    const int from = TerminalLines().size();
    // The next attempt (at most 8 s of the test clock away) connects and logs in again.
    for (int i = 0; i < 20 && !w->IsConnected(); ++i) {
        TickSecond();
        RealServer::WaitFor([&] { return w->IsConnected(); }, 300);
    }
    ASSERT_TRUE(w->IsConnected()) << DebugLines().join(QLatin1Char('\n')).toStdString();
    TickSecond(); // the login leaves the queue
    ASSERT_TRUE(WaitLoggedIn(from)) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("Connected again to ") + RealServer::Address()));
    // The tabs open before the restart are still there, with the same captions in the same order.
    EXPECT_EQ(TabCaptions(), tabs);
    const int after = TerminalLines().size();
    Type(QStringLiteral(";1+1"));
    EXPECT_GE(WaitForTerminalLine(QStringLiteral("=> 2"), after), 0);
}

// The server made a new certificate when it started again: the one trusted
// before is refused, plainly.
TEST_F(RealRestartTest, AfterTheRestartTheNewCertificateIsRefused)
{
    if (RealServer::TlsAddress().isEmpty())
        GTEST_SKIP() << "this server has no TLS listener";
    const QString before = ServerFingerprint();
    ASSERT_TRUE(RealServer::StopServer());
    ASSERT_TRUE(RealServer::StartServer());
    const QString now = ServerFingerprint();
    // The same fingerprint would make the refusal below prove nothing.
    ASSERT_NE(before, now);
    Answer_(Press(DialogReply::mrCancel));
    StartConnecting(RealServer::TlsAddress(),
                    "TLS=1\n[Certificates]\n" + Key().toUtf8() + "=" + before.toUtf8() + "\n");
    ASSERT_TRUE(RealServer::WaitFor([&] {
        ProcessEvents();
        return TrustQuestions().size() == 1;
    }));
    EXPECT_EQ(TrustQuestions().first().caption, QStringLiteral("Certificate Changed"));
    // The question shows the new fingerprint second and the one trusted before third.
    EXPECT_EQ(TrustQuestions().first().values.value(1), now);
    EXPECT_EQ(TrustQuestions().first().values.value(2), before);
    EXPECT_FALSE(w->IsConnected());
    EXPECT_EQ(rw->bytesSent, 0);
}

} // namespace

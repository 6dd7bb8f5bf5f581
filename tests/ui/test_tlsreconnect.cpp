// TLS with trust on first use, and reconnection after a drop, against the
// test MOO peer on 127.0.0.1 (over TLS where the test says so).
#include <QCheckBox>
#include <QSslSocket>
#include <QTcpSocket>

#include "IniFile.h"
#include "TerminalPane.h"
#include "TestCertificates.h"
#include "TestMooPeer.h"
#include "TlsTrust.h"
#include "WindowTestBase.h"

namespace {

// Builds on WindowTestBase with helpers to start a window against one server, wait for both ends
// to connect, move the test clock and answer or count dialogs; `w`, `dialogs` and `Answer` come
// from that base.
class ConnectTestBase : public WindowTestBase {
protected:
    // `extra` is appended raw after the Login line, so it must be whole ini lines each ending in
    // "\n". It may open further sections, as the changed-certificate test does with
    // [Certificates]. The ini is written before NewWindow is called.
    void StartWithServer(const QString& address, QByteArray extra = {})
    {
        WriteIni("[Connection]\nServer=" + address.toUtf8() + "\nLogin=connect Wizard\n" + extra);
        NewWindow();
    }
    // True only when the window and the peer both report a connection. Otherwise it returns
    // whatever WaitFor returns once its own limit runs out.
    bool WaitConnected(TestMooPeer& p)
    {
        return TestMooPeer::WaitFor([&] { return w->IsConnected() && p.IsConnected(); });
    }
    // Advances the test clock by `ms`, then runs one tick, so anything due within that span fires
    // on that tick. TickAfter(999) followed by TickAfter(1) thus pins a 1 s delay to the
    // millisecond.
    void TickAfter(qint64 ms)
    {
        AdvanceMs(ms);
        Tick();
    }
    // The dialog asked about a certificate, answered with button.
    static Answer Press(DialogReply::Button button)
    {
        // The request itself is not looked at: whatever the dialog asks, the reply carries only
        // this button, with every other DialogReply field left as constructed.
        return [button](const DialogRequest&) {
            DialogReply r;
            r.button = button;
            return r;
        };
    }
    // Reads the fingerprint stored for `key` under Certificates. The default passed is an empty
    // QString, so "nothing stored" reads back as empty, which the cancel test checks.
    QString Trusted(const QString& key) const
    {
        return w->Settings()->ReadString(QStringLiteral("Certificates"), key, QString());
    }
    int DialogsOf(DialogRequest::Kind kind) const
    {
        // Each matching request adds one, since the bool comparison converts to 0 or 1.
        int n = 0;
        for (const DialogRequest& d : dialogs)
            n += d.kind == kind;
        return n;
    }
};

// Both certificates are made once and shared by every test of the suite. The peer always presents
// `first`; `second` only appears as a fingerprint preloaded into settings, so that a stored trust
// no longer matches.
class TlsTest : public ConnectTestBase {
protected:
    static void SetUpTestSuite()
    {
        // If openssl fails, the optionals stay empty, and SetUp skips each test rather than
        // dereferencing them.
        first = MakeSelfSignedCertificate();
        second = MakeSelfSignedCertificate();
    }
    void SetUp() override
    {
        ConnectTestBase::SetUp();
        // The skip comes after the base SetUp, so the fixture is fully built, and before UseTls
        // dereferences the certificates.
        if (!first || !second)
            GTEST_SKIP() << "openssl could not make a test certificate";
        peer.UseTls(first->cert, first->key);
    }
    // The identity under which trust is expected: in the dialog's values, its text and the
    // Certificates section alike.
    QString Key() const { return TlsTrust::ServerKey(QStringLiteral("127.0.0.1"), peer.Port()); }
    // Appended after the Login line, so it lands in the [Connection] section.
    QByteArray TlsSettings() const { return "TLS=1\n"; }

    static inline std::optional<TestCertificate> first;
    static inline std::optional<TestCertificate> second;
    TestMooPeer peer;
};

TEST_F(TlsTest, FirstUseAsksWithTheFingerprintAndTrustConnectsAndRemembers)
{
    StartWithServer(peer.Address(), TlsSettings());
    Answer_(Press(DialogReply::mrTrust));
    Tick();
    ASSERT_TRUE(WaitConnected(peer)) << DebugLines().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(DialogsOf(DialogRequest::TrustCertificate), 1);
    const DialogRequest& asked = dialogs.last();
    EXPECT_EQ(asked.caption, QStringLiteral("Unknown Certificate"));
    EXPECT_EQ(asked.prompts, (QStringList{QStringLiteral("Trust"), QStringLiteral("Cancel")}));
    // values[0] carries the server key and values[1] the fingerprint, alongside the same two in
    // the readable text.
    EXPECT_EQ(asked.values.value(0), Key());
    EXPECT_EQ(asked.values.value(1), TlsTrust::Fingerprint(first->cert));
    EXPECT_TRUE(asked.text.contains(Key()));
    EXPECT_TRUE(asked.text.contains(TlsTrust::Fingerprint(first->cert)));
    EXPECT_EQ(Trusted(Key()), TlsTrust::Fingerprint(first->cert));

    // Inside the TLS session the login goes first, as on a plain connection.
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedLines().contains("connect Wizard"); }));
    // value(0) is the first line the peer received, so nothing may leave before the login.
    EXPECT_EQ(peer.ReceivedLines().value(0), QByteArray("connect Wizard"));
    EXPECT_TRUE(DebugLines().join(QLatin1Char('\n')).contains(QStringLiteral("TLS: TLSv1.")));

    // The next connection to the same server asks nothing.
    w->ConnectWithSettings();
    // The window is still connected from before, so the check waits for a third connection count
    // too; otherwise the earlier connection alone would pass.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ConnectionCount() == 3 && w->IsConnected(); }));
    EXPECT_EQ(DialogsOf(DialogRequest::TrustCertificate), 1);
}

TEST_F(TlsTest, CancelOnFirstUseSendsNothingAndStoresNothing)
{
    StartWithServer(peer.Address(), TlsSettings());
    Answer_(Press(DialogReply::mrCancel));
    Tick();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return DialogsOf(DialogRequest::TrustCertificate) == 1; }));
    // Lets the Cancel answer be handled before the state is checked.
    ProcessEvents();
    EXPECT_FALSE(w->IsConnected());
    EXPECT_FALSE(connectBox()->isChecked());
    EXPECT_TRUE(Trusted(Key()).isEmpty());
    EXPECT_TRUE(peer.Received().isEmpty());
    // The trust question is recorded in `dialogs`, apart from MessagesShown, so cancelling must
    // add no message box of its own.
    EXPECT_TRUE(MessagesShown().isEmpty()) << "the question is the only box";
}

TEST_F(TlsTest, AChangedCertificateIsRefusedUntilTheUserTrustsTheNewOne)
{
    // The stored fingerprint is `second`'s while the peer presents `first`, which makes the
    // certificate look changed.
    StartWithServer(peer.Address(), TlsSettings() + "[Certificates]\n" + Key().toUtf8() + "=" +
                                        TlsTrust::Fingerprint(second->cert).toUtf8() + "\n");
    Answer_(Press(DialogReply::mrCancel));
    Tick();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return DialogsOf(DialogRequest::TrustCertificate) == 1; }));
    ProcessEvents();
    const DialogRequest& asked = dialogs.last();
    EXPECT_EQ(asked.caption, QStringLiteral("Certificate Changed"));
    EXPECT_EQ(asked.prompts, (QStringList{QStringLiteral("Trust the new certificate"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(asked.text.contains(QStringLiteral("intercepting")));
    EXPECT_TRUE(asked.text.contains(TlsTrust::Fingerprint(first->cert)));
    EXPECT_TRUE(asked.text.contains(TlsTrust::Fingerprint(second->cert)));
    EXPECT_FALSE(w->IsConnected());
    EXPECT_TRUE(peer.Received().isEmpty());
    // Cancelling leaves the preloaded `second` fingerprint in place.
    EXPECT_EQ(Trusted(Key()), TlsTrust::Fingerprint(second->cert)) << "Cancel keeps the old trust";

    Answer_(Press(DialogReply::mrTrust));
    w->ConnectWithSettings();
    ASSERT_TRUE(WaitConnected(peer));
    // The mismatch asks again on the new attempt, giving two questions in all; trusting then
    // replaces the stored fingerprint with `first`'s.
    EXPECT_EQ(DialogsOf(DialogRequest::TrustCertificate), 2);
    EXPECT_EQ(Trusted(Key()), TlsTrust::Fingerprint(first->cert));
}

// A plain server behind a TLS setting: the handshake fails, the login never
// goes out in the clear, and the user is told why.
TEST_F(ConnectTestBase, APlainServerOnATlsSettingGetsNothingInTheClear)
{
    // This peer never calls UseTls, so it answers the TLS=1 setting with plain bytes.
    TestMooPeer plain;
    StartWithServer(plain.Address(), "TLS=1\n");
    Tick();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !MessagesShown().isEmpty(); }, 15000))
        << DebugLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(MessagesShown().last().startsWith(QStringLiteral("The TLS handshake with ") + plain.Address()));
    EXPECT_FALSE(w->IsConnected());
    // Checks the raw bytes for "connect" anywhere, not just for a whole login line.
    EXPECT_FALSE(plain.Received().contains("connect"));
    EXPECT_EQ(DialogsOf(DialogRequest::TrustCertificate), 0);
}

// ---------------------------------------------------------------- reconnection

class ReconnectTest : public ConnectTestBase {
protected:
    // Held by pointer so a test can destroy the server outright, or replace it for each case.
    std::unique_ptr<TestMooPeer> peer = std::make_unique<TestMooPeer>();
    // Joined so `contains` can find text that is only part of a line.
    QString DebugText() const { return DebugLines().join(QLatin1Char('\n')); }
};

TEST_F(ReconnectTest, OffByDefaultADropIsLeftAlone)
{
    StartWithServer(peer->Address());
    Tick();
    ASSERT_TRUE(WaitConnected(*peer));
    peer->CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    // Five seconds of ticks, well past the first 1 s delay that Reconnect=1 would use.
    for (int i = 0; i < 5; ++i)
        TickAfter(1000);
    ProcessEvents();
    EXPECT_EQ(peer->ConnectionCount(), 1);
    EXPECT_FALSE(connectBox()->isChecked());
}

TEST_F(ReconnectTest, ADropIsMendedWithTheLoginAndTheWorkspaceKept)
{
    StartWithServer(peer->Address(), "Reconnect=1\n");
    Tick();
    ASSERT_TRUE(WaitConnected(*peer));
    // An open tab stands for the workspace; its count must survive the reconnect.
    w->AddTab(QStringLiteral("#97:testverb"), QStringLiteral("return 1;"), 1);
    const int tabs = TabCaptions().size();

    peer->CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("The connection dropped; trying again in 1 s")));
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("Reconnecting to ") + peer->Address()));
    EXPECT_TRUE(connectBox()->isChecked()) << "Connect stays ticked while attempts wait";

    // One millisecond short of the 1 s delay: no attempt may have been made yet.
    TickAfter(999);
    EXPECT_EQ(peer->ConnectionCount(), 1) << "not before its second is up";
    TickAfter(1);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer->ConnectionCount() == 2 && w->IsConnected(); }));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Reconnecting to %1 (attempt 1)").arg(peer->Address())));
    TickAfter(1000); // the login leaves first
    // ReceivedOn(1) reads the connection this attempt made, the second one counted.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer->ReceivedOn(1).startsWith("connect Wizard\n"); }));
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("Connected again to ") + peer->Address()));
    EXPECT_EQ(TabCaptions().size(), tabs);
}

TEST_F(ReconnectTest, AttemptsBackOffToAMinuteAndClearingConnectStopsThem)
{
    StartWithServer(peer->Address(), "Reconnect=1\n");
    Tick();
    ASSERT_TRUE(WaitConnected(*peer));
    const quint16 port = peer->Port();
    // The port is saved first so the server can be reopened on it later.
    peer.reset(); // the server is gone: every attempt is refused
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));

    // Each attempt when its delay is up, and a failure doubles the next delay.
    const int delays[] = {1, 2, 4, 8, 16, 32, 60, 60};
    for (int i = 0; i < int(std::size(delays)); ++i) {
        TickAfter(qint64(delays[i]) * 1000);
        const QString failed = QStringLiteral("Reconnection attempt %1 failed").arg(i + 1);
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return DebugText().contains(failed); })) << DebugText().toStdString();
        // The delay announced after attempt i+1, which is the next listed delay, or the 60 s cap
        // once the list runs out.
        const int next = i + 1 < int(std::size(delays)) ? delays[i + 1] : 60;
        EXPECT_TRUE(DebugText().contains(failed + QStringLiteral(": ")))
            << "the reason is given";
        EXPECT_TRUE(DebugLines().last().endsWith(QStringLiteral("trying again in %1 s").arg(next)))
            << DebugLines().last().toStdString();
    }
    EXPECT_TRUE(MessagesShown().isEmpty()) << "no box for an attempt";

    // The server comes back, but the user has cleared Connect: nothing more.
    TestMooPeer back(nullptr, port);
    ASSERT_TRUE(back.Listening());
    connectBox()->click();
    EXPECT_FALSE(connectBox()->isChecked());
    // Three minutes of ticks, far past the 60 s delay of a pending attempt.
    for (int i = 0; i < 3; ++i)
        TickAfter(60000);
    ProcessEvents();
    EXPECT_EQ(back.ConnectionCount(), 0);
}

TEST_F(ReconnectTest, QuitAndATakeoverAreNotMended)
{
    struct Case {
        const char* what;
        // An empty line means the user typed @quit; otherwise the server sends this line before
        // closing.
        QByteArray serverLine; // sent before the server closes; empty: the user typed @quit
    };
    const Case cases[] = {
        {"@quit typed", {}},
        {"another login took the player", "*** Redirecting connection to new port ***\r\n"},
        {"the server's own end of @quit", "*** Disconnected ***\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh peer and window for each case, so one case's counts cannot leak into the next.
        peer = std::make_unique<TestMooPeer>();
        StartWithServer(peer->Address(), "Reconnect=1\n");
        Tick();
        ASSERT_TRUE(WaitConnected(*peer));
        if (c.serverLine.isEmpty()) {
            TickAfter(1000); // the login goes first: nothing typed leaves before it
            commandLine()->setText(QStringLiteral("@quit"));
            sendButton()->click();
            ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer->Received().contains("@quit\n"); }));
        } else {
            peer->Send(c.serverLine);
            // trimmed() drops the trailing CR LF, so the check looks for the text as the terminal
            // shows it.
            ASSERT_TRUE(TestMooPeer::WaitFor([&] { return terminal()->toPlainText().contains(QString::fromLatin1(c.serverLine).trimmed()); }));
        }
        peer->CloseConnection();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
        for (int i = 0; i < 3; ++i)
            TickAfter(1000);
        ProcessEvents();
        EXPECT_EQ(peer->ConnectionCount(), 1);
        EXPECT_FALSE(connectBox()->isChecked());
        // Without this, the next case's StartWithServer would meet the window still left from this
        // case.
        DestroyWindow();
    }
}

// Another player can print the server's goodbye: the connection stays up,
// and the next real drop is still mended.
TEST_F(ReconnectTest, APrintedGoodbyeDoesNotStopTheNextDropBeingMended)
{
    StartWithServer(peer->Address(), "Reconnect=1\n");
    Tick();
    ASSERT_TRUE(WaitConnected(*peer));
    // Each goodbye line arrives mid-session, followed by an ordinary line, while the connection
    // stays open.
    for (const QByteArray& printed : {QByteArray("*** Disconnected ***\r\n"),
                                      QByteArray("*** Redirecting connection to new port ***\r\n")})
        peer->Send(printed + "Joe grins.\r\n");
    // Two grins mean both goodbye lines were received and shown before the drop.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return terminal()->toPlainText().count(QStringLiteral("Joe grins.")) == 2; }));
    peer->CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    EXPECT_TRUE(connectBox()->isChecked());
    // The first reconnect delay is 1 s, so one second of ticks brings the second connection.
    TickAfter(1000);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer->ConnectionCount() == 2 && w->IsConnected(); }));
}

} // namespace

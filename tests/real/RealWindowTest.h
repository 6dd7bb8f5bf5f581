#pragma once
// Base of the real-server tests: the real window, offscreen, logged in as the
// wizard on the suite's server. The queue timer is ticked by hand and the
// test clock moves a second with each tick; replies are awaited in real time.
#include <QList>
#include <QString>
#include <QStringList>

#include "RealServer.h"
#include "WindowTestBase.h"

// The real window with a tap on its line readers: while tapped, every line the
// decoder completes is recorded with the reader that is about to read it.
class RealWindow : public TfrmTarnwickMain {
public:
    struct Examined {
        QString line;
        ConversationRouter::Reader reader;
    };

    RealWindow();

    void TapExaminer() { tapped = true; }
    void UntapExaminer() { tapped = false; }

    QList<Examined> examined;
    // Every byte the window's socket has written since it was made.
    qint64 bytesSent = 0;

private:
    bool tapped = false;
};

class RealWindowTest : public WindowTestBase {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window whose settings hold the server and the protected login
    // "connect Wizard"; the first tick connects, the next one logs in. Returns
    // once the server has answered the login.
    // address and extra settings lines: another listener (TLS), other options.
    void StartLoggedIn(const QString& address = {}, const QByteArray& extraSettings = {});
    // A window on those settings, its first tick made; nothing awaited.
    void StartConnecting(const QString& address, const QByteArray& extraSettings);
    // Waits until the server has answered a login, from terminal line `from` on.
    bool WaitLoggedIn(int from = 0);

    // One tick of the queue timer, a second later on the test clock.
    void TickSecond();
    // Types a command into the command line and presses Send.
    void Type(const QString& command);
    // F5 on the tab in front, then waits for everything it starts: the look at
    // the server's copy, the upload's verdict (when it went) and the look after it.
    void CompileAndWait();

    // A $thing of the test's own, made through the command line: "#N", empty when it failed.
    QString CreateThing(const QString& name);

    // The terminal pane's finished lines (the line still open is left out).
    QStringList TerminalLines() const;
    // Index of the first finished terminal line from `from` on that equals
    // text, waiting for it; -1 when it did not come in time.
    int WaitForTerminalLine(const QString& text, int from = 0, int timeoutMs = RealServer::kReplyMs);

    RealWindow* rw = nullptr;
};

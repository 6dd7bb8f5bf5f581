#include "RealWindowTest.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "LoginProtect.h"
#include "TerminalPane.h"

// ---------------------------------------------------------------- RealWindow

RealWindow::RealWindow()
{
    connect(WindowParts(this).client(), &QTcpSocket::bytesWritten, this, [this](qint64 n) { bytesSent += n; });
    connect(this, &TfrmTarnwickMain::LineExamined, this, [this](const QString& line) {
        if (tapped)
            examined.append({line, Router().Reading()});
    });
}

// ---------------------------------------------------------------- RealWindowTest

void RealWindowTest::SetUp()
{
    WindowTestBase::SetUp();
    ASSERT_FALSE(RealServer::Made().widget.isEmpty()) << "the suite's objects were not made";
}

void RealWindowTest::TearDown()
{
    // Log out, so the next test's login finds the wizard disconnected.
    if (w && w->IsConnected()) {
        Type(QStringLiteral("@quit"));
        RealServer::WaitFor([&] { return !w->IsConnected(); });
    }
    rw = nullptr;
    WindowTestBase::TearDown();
}

void RealWindowTest::StartConnecting(const QString& address, const QByteArray& extraSettings)
{
    WriteIni("");
    const QString login = LoginProtect::Protect(QStringLiteral("connect Wizard"), LoginProtect::KeyFilePath());
    WriteIni("[Connection]\nServer=" + (address.isEmpty() ? RealServer::Address() : address).toUtf8() +
             "\nLoginProtected=" + login.toUtf8() + "\n" + extraSettings);

    rw = new RealWindow;
    w.reset(rw);
    queueTimer()->stop();
    Tick(); // the start-up closure connects
}

bool RealWindowTest::WaitLoggedIn(int from)
{
    // A wizard left connected by an earlier test is moved to this connection instead.
    const bool in = RealServer::WaitFor([&] {
        const QStringList lines = TerminalLines().mid(from);
        return lines.contains(QStringLiteral("*** Connected ***"))
            || lines.contains(QStringLiteral("*** Redirecting old connection to this port ***"));
    });
    // The rest of the login's output (the room, the news) is still coming: a
    // test's first command would otherwise read it as the start of its reply.
    qint64 seen = -1;
    for (int i = 0; i < 50 && terminal()->Text().Size() != seen; ++i) {
        seen = terminal()->Text().Size();
        QTest::qWait(150);
    }
    return in;
}

void RealWindowTest::StartLoggedIn(const QString& address, const QByteArray& extraSettings)
{
    StartConnecting(address, extraSettings);
    ASSERT_TRUE(RealServer::WaitFor([&] { return w->IsConnected(); }))
        << "no connection to " << (address.isEmpty() ? RealServer::Address() : address).toStdString();
    TickSecond(); // the login leaves the queue
    ASSERT_TRUE(WaitLoggedIn()) << TerminalLines().join(QLatin1Char('\n')).toStdString();
}

void RealWindowTest::TickSecond()
{
    AdvanceMs(1000);
    Tick();
}

void RealWindowTest::Type(const QString& command)
{
    commandLine()->setText(command);
    sendButton()->click();
}

void RealWindowTest::CompileAndWait()
{
    compileAction()->trigger();
    ASSERT_GE(w->Router().OwedFetches(), 1); // the check left first
    const auto settled = [&] {
        ProcessEvents(); // a question about the server's copy is asked after the handler
        return w->Router().OwedFetches() == 0 && w->Router().OwedVerdicts() == 0;
    };
    ASSERT_TRUE(RealServer::WaitFor(settled)) << DebugLines().join(QLatin1Char('\n')).toStdString();
    // The upload leaves with the check's answer; its verdict and the look after it follow.
    ProcessEvents();
    ASSERT_TRUE(RealServer::WaitFor(settled)) << DebugLines().join(QLatin1Char('\n')).toStdString();
    ProcessEvents();
}

QString RealWindowTest::CreateThing(const QString& name)
{
    const int from = TerminalLines().size();
    Type(QStringLiteral("@create $thing named ") + name);
    const QString prefix = QStringLiteral("You now have %1 with object number #").arg(name);
    QString number;
    RealServer::WaitFor([&] {
        for (const QString& l : TerminalLines().mid(from))
            if (l.startsWith(prefix)) {
                number = QLatin1Char('#') + l.mid(prefix.size()).section(QLatin1Char(' '), 0, 0);
                return true;
            }
        return false;
    });
    return number;
}

QStringList RealWindowTest::TerminalLines() const
{
    QStringList lines = terminal()->toPlainText().split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

int RealWindowTest::WaitForTerminalLine(const QString& text, int from, int timeoutMs)
{
    int found = -1;
    RealServer::WaitFor(
        [&] {
            found = TerminalLines().indexOf(text, from);
            return found >= 0;
        },
        timeoutMs);
    return found;
}

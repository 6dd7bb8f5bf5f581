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
    connect(client, &QTcpSocket::bytesWritten, this, [this](qint64 n) { bytesSent += n; });
}

bool RealWindow::IsTapped() const
{
    return OnExamineLine == static_cast<TExamineLine>(&RealWindow::Tap);
}

void RealWindow::TapExaminer()
{
    if (IsTapped())
        return;
    inner = OnExamineLine;
    OnExamineLine = static_cast<TExamineLine>(&RealWindow::Tap);
}

void RealWindow::UntapExaminer()
{
    if (IsTapped())
        OnExamineLine = inner;
    inner = nullptr;
}

TExamineLine RealWindow::Installed() const
{
    return IsTapped() ? inner : OnExamineLine;
}

void RealWindow::Tap(QObject* sender, const QString& line)
{
    examined.append({line, inner});
    if (inner)
        (this->*inner)(sender, line);
    // The examiner replaced itself (or was replaced): follow it.
    if (!IsTapped()) {
        inner = OnExamineLine;
        OnExamineLine = static_cast<TExamineLine>(&RealWindow::Tap);
    }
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

void RealWindowTest::StartLoggedIn()
{
    WriteIni("");
    const QString login = LoginProtect::Protect(QStringLiteral("connect Wizard"), LoginProtect::KeyFilePath());
    WriteIni("[Connection]\nServer=" + RealServer::Address().toUtf8() + "\nLoginProtected=" + login.toUtf8() + "\n");

    rw = new RealWindow;
    w.reset(rw);
    w->tmrQueue->stop();

    Tick(); // the start-up closure connects
    ASSERT_TRUE(RealServer::WaitFor([&] { return w->IsConnected(); })) << "no connection to " << RealServer::Address().toStdString();
    TickSecond(); // the login leaves the queue
    // A wizard left connected by an earlier test is moved to this connection instead.
    ASSERT_TRUE(RealServer::WaitFor([&] {
        const QStringList lines = TerminalLines();
        return lines.contains(QStringLiteral("*** Connected ***"))
            || lines.contains(QStringLiteral("*** Redirecting old connection to this port ***"));
    })) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    // The rest of the login's output (the room, the news) is still coming: a
    // test's first command would otherwise read it as the start of its reply.
    qint64 seen = -1;
    for (int i = 0; i < 50 && w->Memo1->Text().Size() != seen; ++i) {
        seen = w->Memo1->Text().Size();
        QTest::qWait(150);
    }
}

void RealWindowTest::TickSecond()
{
    AdvanceMs(1000);
    Tick();
}

void RealWindowTest::Type(const QString& command)
{
    w->Edit1->setText(command);
    w->Button1->click();
}

QStringList RealWindowTest::TerminalLines() const
{
    QStringList lines = w->Memo1->toPlainText().split(QLatin1Char('\n'));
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

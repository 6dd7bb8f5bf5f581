// The incoming stream wired to the panes: terminal text in ANSI colours, the debug and stack panes.
#include "tarnwickmain.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "Clock.h"
#include "DockSplitter.h"
#include "TerminalPane.h"

void TfrmTarnwickMain::ReadConnection(QObject*)
{
    // Each piece comes back through ReceivePiece. Should this be entered again
    // from inside (a modal loop opened by an examiner), the decoder holds the
    // newer bytes until the piece in hand is finished, so the text stays in order.
    connection->ReadAvailable();
}

void TfrmTarnwickMain::ReceivePiece(const QByteArray& piece)
{
    decoder.Feed(piece, Clock::Now());
    decoder.Flush();
}

void TfrmTarnwickMain::SendTelnet(const QByteArray& reply)
{
    connection->SendTelnet(reply);
}

void TfrmTarnwickMain::ProcessDump()
{
    router->DumpMarker(Clock::Now());
}

void TfrmTarnwickMain::ProcessEscape(QChar cmd, const QStringList& escparams)
{
    style.ProcessEscape(cmd, escparams);
}

void TfrmTarnwickMain::ResetStyle()
{
    style.ResetStyle();
}

void TfrmTarnwickMain::FlushText(const QString& pending)
{
    // Appended in the style in force now; it reaches the pane within a frame.
    terminal->Append(pending, style);
}

void TfrmTarnwickMain::AddDebug(const QString& msg)
{
    debugPane->appendPlainText(msg);
}

QString TfrmTarnwickMain::CaretLineOf(QObject* pane) const
{
    if (pane == terminal)
        return terminal->CaretLine();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(pane)) {
        QTextCursor c = edit->textCursor();
        c.setPosition(c.selectionStart());
        return c.block().text();
    }
    return {};
}

void TfrmTarnwickMain::ToggleDebugPane(QObject*)
{
    // The splitter keeps the pane between the pages and the history pane, and its last height.
    debugPane->setVisible(debugPane->isHidden());
    debugAction->setChecked(!debugPane->isHidden());
    vsplit->Fit();
    SessionChanged();
}

void TfrmTarnwickMain::SetStackVisible(bool isVisible)
{
    stackPane->setVisible(isVisible);
    stackAction->setChecked(isVisible);
    hsplit->Fit();
    SessionChanged();
}

void TfrmTarnwickMain::ToggleStackPane(QObject*)
{
    SetStackVisible(stackPane->isHidden());
}

void TfrmTarnwickMain::SetStack(const QString& text)
{
    SetStack(text, true);
}

void TfrmTarnwickMain::SetStack(const QString& text, bool shown)
{
    stackPane->setPlainText(text);
    if (shown)
        SetStackVisible(true);
}

QString TfrmTarnwickMain::StackText() const
{
    return stackPane->toPlainText();
}

void TfrmTarnwickMain::AppendStack(const QString& line)
{
    stackPane->appendPlainText(line);
}

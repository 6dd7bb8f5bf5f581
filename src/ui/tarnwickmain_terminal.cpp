// The incoming stream wired to the panes: terminal text in ANSI colours, the debug and stack panes.
#include "tarnwickmain.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QSslSocket>
#include <QTextBlock>

#include "Clock.h"
#include "DockSplitter.h"
#include "TerminalPane.h"

void TfrmTarnwickMain::clientRead(QObject*)
{
    // Reads until nothing is left: the socket does not signal again for bytes
    // that arrived while this handler ran. Should it be entered again from
    // inside (a modal loop opened by an examiner), the decoder holds the newer
    // bytes until the piece in hand is finished, so the text stays in order.
    while (client->bytesAvailable() > 0) {
        const QByteArray piece = client->readAll();
        if (piece.isEmpty())
            break;
        ReceivePiece(piece);
    }
}

void TfrmTarnwickMain::ReceivePiece(const QByteArray& piece)
{
    decoder.Feed(piece, Clock::Now());
    decoder.Flush();
}

void TfrmTarnwickMain::SendTelnet(const QByteArray& reply)
{
    // Written at once, beside the queue and the send buffer; dropped without a connection.
    WriteToSocket(stream.Telnet(reply));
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
    Memo1->Append(pending, style);
}

void TfrmTarnwickMain::AddDebug(const QString& msg)
{
    memoDebug->appendPlainText(msg);
}

QString TfrmTarnwickMain::CaretLineOf(QObject* pane) const
{
    if (pane == Memo1)
        return Memo1->CaretLine();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(pane)) {
        QTextCursor c = edit->textCursor();
        c.setPosition(c.selectionStart());
        return c.block().text();
    }
    return {};
}

void TfrmTarnwickMain::Debug1Click(QObject*)
{
    // The splitter keeps the pane between the pages and the history pane, and its last height.
    memoDebug->setVisible(memoDebug->isHidden());
    Debug1->setChecked(!memoDebug->isHidden());
    vsplit->Fit();
    SessionChanged();
}

void TfrmTarnwickMain::SetStackVisible(bool isVisible)
{
    memoStack->setVisible(isVisible);
    Stack1->setChecked(isVisible);
    hsplit->Fit();
    SessionChanged();
}

void TfrmTarnwickMain::Stack1Click(QObject*)
{
    SetStackVisible(memoStack->isHidden());
}

void TfrmTarnwickMain::SetStack(const QString& text)
{
    memoStack->setPlainText(text);
    SetStackVisible(true);
}

void TfrmTarnwickMain::AppendStack(const QString& line)
{
    memoStack->appendPlainText(line);
}

// The incoming stream wired to the panes: terminal text in ANSI colours, the debug and stack panes.
#include "tarnwickmain.h"

#include <QPlainTextEdit>
#include <QTcpSocket>

#include "Clock.h"
#include "TerminalWriter.h"

void TfrmTarnwickMain::clientRead(QObject*)
{
    // Bytes that arrive while a piece is being decoded (a dialog opened by an
    // examiner lets the socket be served) wait until that piece is finished.
    if (reading)
        return;
    while (client->bytesAvailable() > 0) {
        const QByteArray piece = client->readAll();
        if (piece.isEmpty())
            break;
        ReceivePiece(piece);
    }
}

void TfrmTarnwickMain::ReceivePiece(const QByteArray& piece)
{
    reading = true;
    decoder.Feed(piece, Clock::Now());
    Flush();
    reading = false;
}

void TfrmTarnwickMain::ScrollTerminalToEnd()
{
    terminal->WriteNow();
}

void TfrmTarnwickMain::AddChar(QChar c)
{
    decoder.AddChar(c);
}

void TfrmTarnwickMain::SendTelnet(const QByteArray& reply)
{
    // Written at once, beside the queue and the send buffer; dropped without a connection.
    if (IsConnected())
        client->write(reply);
}

void TfrmTarnwickMain::ProcessEscape(QChar cmd, const QStringList& escparams)
{
    style.ProcessEscape(cmd, escparams);
}

void TfrmTarnwickMain::ProcessEscape(QChar cmd)
{
    style.ProcessEscape(cmd, decoder.escparams);
}

void TfrmTarnwickMain::ResetStyle()
{
    style.ResetStyle();
}

void TfrmTarnwickMain::Flush()
{
    decoder.Flush();
}

void TfrmTarnwickMain::FlushText(const QString& pending)
{
    // Appended in the style in force now; it reaches the pane within a frame.
    terminal->Append(pending, style);
    ++flushCount;
}

void TfrmTarnwickMain::SetBackColor(QPlainTextEdit* re, const QColor& acolor)
{
    QTextCharFormat fmt;
    fmt.setBackground(acolor);
    re->mergeCurrentCharFormat(fmt);
}

void TfrmTarnwickMain::AddDebug(const QString& msg)
{
    memoDebug->appendPlainText(msg);
}

void TfrmTarnwickMain::Addln(const QString& msg)
{
    memoDebug->appendPlainText(msg);
}

void TfrmTarnwickMain::Debug1Click(QObject*)
{
    // The splitter keeps the pane between the pages and the history pane, and its last height.
    memoDebug->setVisible(memoDebug->isHidden());
}

void TfrmTarnwickMain::SetStackVisible(bool isVisible)
{
    memoStack->setVisible(isVisible);
}

void TfrmTarnwickMain::Stack1Click(QObject*)
{
    SetStackVisible(memoStack->isHidden());
}

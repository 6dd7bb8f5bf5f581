// The incoming stream wired to the panes: terminal text in ANSI colours, the debug and stack panes.
#include "tarnwickmain.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCursor>

#include "Clock.h"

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
    // One edit block per piece: the pane lays itself out once, not per flush.
    QTextCursor block(Memo1->document());
    block.beginEditBlock();
    decoder.Feed(piece, Clock::Now());
    Flush();
    block.endEditBlock();
    reading = false;
    // The newest text in view, whatever the user had selected or scrolled to.
    Memo1->moveCursor(QTextCursor::End);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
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
    QString text = pending;
    // A CR LF cut by an escape or a piece boundary is still one line break.
    if (pieceEndedWithCR && text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    pieceEndedWithCR = text.endsWith(QLatin1Char('\r'));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty())
        return;

    QTextCharFormat fmt;
    fmt.setForeground(QColor::fromRgb(style.myfontcolor));
    fmt.setFontWeight(style.myfontStyle & fsBold ? QFont::Bold : QFont::Normal);
    fmt.setFontItalic(style.myfontStyle & fsItalic);
    fmt.setFontUnderline(style.myfontStyle & fsUnderline);
    fmt.setFontStrikeOut(style.myfontStyle & fsStrikeOut);
    fmt.setFontFamilies({QStringLiteral("Courier")});
    fmt.setBackground(QColor::fromRgb(style.mycolor));

    QTextCursor c(Memo1->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text, fmt);
    ++flushCount;
    if (!reading) {
        Memo1->moveCursor(QTextCursor::End);
        Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    }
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

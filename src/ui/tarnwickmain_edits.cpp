// The server's own editing (LambdaCore's local edit, MCP simpleedit): the
// router's answers handed to the programming flow, and the protocol's lines.
#include "tarnwickmain.h"

#include "OutgoingStream.h"
#include "ProgrammingFlow.h"
#include "TerminalPane.h"

void TfrmTarnwickMain::OpenLocalEdit(const LocalEdit& edit)
{
    flow->OpenLocalEdit(edit);
}

void TfrmTarnwickMain::ShowReleasedLines(const QStringList& lines)
{
    for (const QString& line : lines)
        terminal->Append(line + QLatin1Char('\n'), OutputStyle());
}

void TfrmTarnwickMain::OpenMcpEdit(const McpEdit& edit)
{
    flow->OpenMcpEdit(edit);
}

void TfrmTarnwickMain::SendProtocol(const QStringList& lines)
{
    // Straight to the socket: never the history, the debug pane or the queue.
    for (const QString& line : lines)
        WriteToSocket(stream.Line(line));
}

void TfrmTarnwickMain::EditAnswered(quint64 tab, const QString& answer)
{
    flow->EditAnswered(tab, answer);
}

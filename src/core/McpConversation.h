#pragma once
// MCP 2.1 on the connection (McpSession): the greeting answered only where a
// server greets, the first line of the connection or the line right after the
// login's "*** Connected ***" (anywhere else a greeting is another player's
// print); then every "#$" line is the session's to read.
#include <QString>
#include <QStringList>

#include "Mcp.h"

class LineControl;

// What MCP makes happen outside it.
class McpEffects {
public:
    virtual ~McpEffects();
    virtual void AddDebug(const QString& line) = 0;
    // Protocol lines written at once, and never shown or logged (they hold a secret).
    virtual void SendProtocol(const QStringList& lines) = 0;
    // A text the server sent for editing (simpleedit).
    virtual void OpenMcpEdit(const McpEdit& edit) = 0;
};

class McpConversation {
public:
    McpConversation(LineControl& lines, McpEffects& effects);

    // Every received line, in order: where a server greets.
    void Seen(const QString& line);
    // A line that may be the protocol's: true when it was. An ordinary line
    // the protocol quoted comes back unquoted in line.
    bool Read(QString& line);
    // A new connection: no session, and the greeting may come.
    void ConnectionOpened();
    void ConnectionLost();

    // Whether the greeting is answered ("Use MCP").
    void SetEnabled(bool on) { m_session.SetEnabled(on); }
    bool Active() const { return m_session.Active(); }
    bool CanEdit() const { return m_session.CanEdit(); }
    // The simpleedit message that saves lines; empty when it cannot go.
    QStringList SetMessage(const QString& reference, const QString& type, const QStringList& lines)
    {
        return m_session.SetMessage(reference, type, lines);
    }
    // A line of the user's as it must go out while MCP is spoken.
    QString QuoteOutgoing(const QString& line) const { return m_session.QuoteOutgoing(line); }

private:
    LineControl& m_lines;
    McpEffects& m_fx;
    McpSession m_session;
    int m_linesOnConnection = 0;
    bool m_connectedSeen = false;
    bool m_afterConnected = false;
    bool m_greetingPlace = false; // the line being read is where a server greets
};

/*
 * Decides which received lines belong to MCP and acts on what the session makes of them. Seen must
 * see each line, in order, before Read sees it: it marks whether that line stands where a server
 * greets. Read hands every "#$" line to the session and turns the event into hiding the line,
 * sending protocol lines, opening an edit or writing a debug note. ConnectionOpened resets both
 * the place tracking and the session, so a greeting can come again.
 */
#include "McpConversation.h"

#include "Conversation.h"

McpEffects::~McpEffects() = default;

McpConversation::McpConversation(LineControl& lines, McpEffects& effects)
    : m_lines(lines)
    , m_fx(effects)
{
}

void McpConversation::Seen(const QString& line)
{
    // Example: "Welcome", "*** Connected ***", "#$#mcp version: 2.1 to: 2.1" makes the third line
    // a greeting place, and so is the first line of any connection.
    m_greetingPlace = m_linesOnConnection == 0 || m_afterConnected;
    ++m_linesOnConnection;
    // Only the first "*** Connected ***" of a connection counts. A later one, which any player
    // could print, opens no new greeting place.
    m_afterConnected = !m_connectedSeen && line == QLatin1String("*** Connected ***");
    m_connectedSeen = m_connectedSeen || m_afterConnected;
}

bool McpConversation::Read(QString& line)
{
    if (!line.startsWith(QLatin1String("#$")))
        return false;
    // Once a session is active, "#$#mcp " lines are no longer greetings and go to the session as
    // any other MCP line.
    const bool greeting = line.startsWith(QLatin1String("#$#mcp ")) && !m_session.Active();
    // When MCP is off, the check is skipped and the session itself hands the line back as
    // ordinary.
    if (greeting && !m_greetingPlace && m_session.Enabled()) {
        m_fx.AddDebug(QStringLiteral("MCP: a greeting where the server does not greet; not answered"));
        return false;
    }
    McpEvent ev = m_session.Feed(line);
    switch (ev.kind) {
    case McpEvent::Kind::Ordinary:
        // Only a line the session unquoted differs from what came in. The terminal shows the
        // unquoted text, and the caller gets it back in line.
        if (ev.text != line) {
            m_lines.ShowLineAs(ev.text);
            line = ev.text;
        }
        return false;
    case McpEvent::Kind::Swallowed:
        m_lines.HideLine();
        return true;
    case McpEvent::Kind::Send:
        m_lines.HideLine();
        m_fx.SendProtocol(ev.lines);
        // Only the count of lines goes to the debug pane, never the lines themselves, since they
        // hold the key. Sending while active with mcp-negotiate not yet agreed can only be the
        // answer to the greeting.
        m_fx.AddDebug(QStringLiteral("MCP: %1 line(s) sent (%2)").arg(ev.lines.size()).arg(
            m_session.Active() && m_session.Version(QStringLiteral("mcp-negotiate")).isEmpty()
                ? QStringLiteral("the answer to the greeting and our packages")
                : QStringLiteral("negotiation")));
        return true;
    case McpEvent::Kind::Edit:
        m_lines.HideLine();
        m_fx.OpenMcpEdit(ev.edit);
        return true;
    case McpEvent::Kind::Dropped:
        m_lines.HideLine();
        m_fx.AddDebug(QStringLiteral("MCP: ") + ev.text);
        return true;
    }
    return false;
}

// The greeting-place flag is not reset here, because Seen sets it again before each line is read.
void McpConversation::ConnectionOpened()
{
    m_linesOnConnection = 0;
    m_connectedSeen = false;
    m_afterConnected = false;
    m_session.Reset();
}

// The session ends inside its own ConnectionLost. The place counters wait for ConnectionOpened.
void McpConversation::ConnectionLost()
{
    for (const QString& reason : m_session.ConnectionLost())
        m_fx.AddDebug(QStringLiteral("MCP: ") + reason);
}

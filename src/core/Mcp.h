#pragma once
// MCP 2.1, the MUD Client Protocol, as far as editing needs it: the start
// and the package negotiation (mcp-negotiate 1.0-2.0) and
// dns-org-mud-moo-simpleedit 1.0. Line-fed, no I/O: the window feeds each
// received line and writes what it is told to send.
//
// The server greets with "#$#mcp version: 2.1 to: 2.1"; the client answers
// with its authentication key and its packages:
//   #$#mcp authentication-key: KEY version: 2.1 to: 2.1
//   #$#mcp-negotiate-can KEY package: mcp-negotiate min-version: 1.0 max-version: 2.0
//   #$#mcp-negotiate-can KEY package: dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0
//   #$#mcp-negotiate-end KEY
// From then on every message of the server's carries the key; one without
// it is not the server's (any player can make the server print a line) and
// is dropped. Ordinary lines that begin with "#$#" come as '#$"' + the line.
// A message with a multi-line value ("key*") is followed by
//   #$#* TAG key: line      (one per line of the value)
//   #$#: TAG
//
// The key is a secret between us and the server: it appears in the lines to
// send and nowhere else (not in a Dropped reason, which goes to the debug pane).
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

// A text the server offers for editing (simpleedit's "content" message).
struct McpEdit {
    QString reference; // the server's name of the text, sent back unchanged
    QString name;      // for the tab's caption
    QString type;      // "moo-code", "string", "string-list"
    QStringList lines;
};

struct McpEvent {
    enum class Kind {
        Ordinary,  // not MCP: text is the line, '#$"' taken off
        Swallowed, // MCP, nothing to do
        Send,      // lines to write to the server now, each followed by LF
        Edit,      // edit holds a text to open
        Dropped,   // an MCP line not taken: text says why, for the debug pane
    };
    Kind kind = Kind::Ordinary;
    QString text;
    QStringList lines;
    McpEdit edit;
};

class McpSession {
public:
    using KeyGenerator = std::function<QString()>;

    // A multi-line value never closed must not grow without bound.
    static constexpr int kMaxValueLines = 100000;
    static constexpr qsizetype kMaxValueChars = qsizetype(8) << 20;
    static constexpr int kMaxOpenMessages = 16;
    // Tags of messages dropped while open, whose remaining lines are passed over quietly.
    static constexpr int kMaxDroppedTags = 16;

    // newKey makes the authentication key at each greeting.
    explicit McpSession(KeyGenerator newKey = RandomKey);

    // 24 characters of [A-Za-z0-9] from the system's random source.
    static QString RandomKey();

    // Off: the greeting is not answered and "#$#" lines are ordinary lines.
    // Turning it off ends a session under way.
    void SetEnabled(bool on);
    bool Enabled() const { return m_enabled; }

    McpEvent Feed(const QString& line);

    // The connection closed: why each unfinished message was dropped. The
    // session ends (as Reset).
    QStringList ConnectionLost();
    // A new connection: no session, no key, nothing negotiated.
    void Reset();

    // The greeting was answered: MCP is spoken on this connection.
    bool Active() const { return m_active; }
    // The version agreed for package (both sides offered it), or empty.
    QString Version(const QString& package) const;
    bool CanEdit() const;

    // The simpleedit "set" message that saves lines under reference (as the
    // content message gave it) with a fresh data tag. Empty when simpleedit
    // was not agreed, or reference, type or a line holds a CR or LF.
    QStringList SetMessage(const QString& reference, const QString& type, const QStringList& lines);

    // A line of the user's own, as it must go out: an ordinary line that
    // begins with "#$#" or '#$"' is quoted with '#$"' while MCP is spoken.
    QString QuoteOutgoing(const QString& line) const;

private:
    struct Message {
        QString name;                      // lower case
        QHash<QString, QString> values;    // key (lower case) -> value
        QHash<QString, QStringList> multi; // multi-line key (lower case, no "*") -> lines
        int lines = 0;
        qsizetype chars = 0;
    };

    McpEvent Greeting(QStringView rest);
    McpEvent Start(QStringView rest);
    McpEvent Continue(QStringView rest);
    McpEvent End(QStringView rest);
    McpEvent Dispatch(Message& m);
    McpEvent Negotiate(const Message& m);
    McpEvent Drop(const QString& reason) const;
    void ForgetTag(const QString& tag);

    KeyGenerator m_newKey;
    bool m_enabled = true;
    bool m_active = false;
    QString m_key;
    QHash<QString, QString> m_agreed; // package (lower case) -> version
    QList<std::pair<QString, Message>> m_open; // multi-line messages under way, by data tag
    QStringList m_droppedTags;
    int m_nextTag = 0;
};

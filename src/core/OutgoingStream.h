#pragma once
// Everything that goes from us to the server, without the socket: the send
// queue released one entry per tick, the send buffer of uploads, what the
// socket holds and has not reported written, the login gate and the deferred
// action. The window forwards the socket's events here and writes what it is
// given back, in order; nothing is ever written behind the stream's back.
//
// Rules kept here:
// - A command line goes to the socket at once; an upload (a bulk text) waits
//   in the buffer until the socket has taken what came before, and leaves the
//   buffer only when the socket reports it written.
// - An upload goes only on the connection it was made on: without one it is
//   not taken, and a connection that closes drops what it had not written.
//   Its cut rest would run as commands; kept whole for the next connection it
//   would land over whatever was done to the verb meanwhile, its verdict read
//   by nobody.
// - While the login is queued and has not gone, nothing of ours goes: no
//   upload, no command line, no evaluation. The server would take each line
//   as a login-screen command ("create <name> <password>" makes a player;
//   a fetch is answered "I don't understand that." and never comes back).
//   Lines wait in order and leave right behind the login.
// - One queue entry per tick; the deferred action runs once the queue is
//   empty and the server has been quiet for two seconds; neither happens while
//   the caller holds the queue (a dump being recorded, a reply awaited).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

class OutgoingStream {
public:
    // One entry of the send queue. A private entry (the login) is never shown;
    // tag names a command of the conversations (0 for any other).
    struct Entry {
        QString text;
        bool isPrivate = false;
        int tag = 0;
        bool operator==(const Entry&) const = default;
    };

    // What a tick releases.
    struct TickResult {
        QByteArray write;                // bytes for the socket now (the login, an upload it let go)
        std::optional<Entry> command;    // a public entry to send as a command line
        std::function<void()> deferred;  // the deferred action, to run after the tick
    };

    // What the loss of a connection dropped.
    struct LostReport {
        qsizetype uploadBytesDropped = 0; // uploads not written, begun or not
        qint64 commandBytesLost = 0;      // command lines the socket had not written
        QStringList heldForLogin;         // command lines that waited for a login that never went
    };

    static constexpr int kQuietSeconds = 2;

    // ---- the connection ----
    void Opened();
    bool IsOpen() const { return m_open; }
    LostReport Lost();
    // A connection to another server: nothing meant for the old one may go.
    void Forget();

    // ---- what goes out ----
    // A command line to write now: its bytes (ISO 8859-1, LF), or nothing
    // without a connection (the line is dropped) or while the login waits
    // (the line follows the login; see HeldForLogin).
    QByteArray Line(const QString& line);
    // Whether a line handed to Line() now would wait for the login.
    bool HoldsForLogin() const { return m_open && m_waitsForLogin; }
    const QStringList& HeldForLogin() const { return m_heldLines; }
    // A telnet reply, written at once beside everything else.
    QByteArray Telnet(const QByteArray& reply);
    // An upload joins the buffer; returns what may go to the socket now.
    // Without a connection it is dropped.
    QByteArray Bulk(const QByteArray& text);
    // The socket reports n bytes written; returns what may go now.
    QByteArray Written(qint64 n);

    // ---- the queue ----
    void Queue(const QString& text, int tag = 0);
    // The login: a private entry, first in the queue, that uploads wait for.
    void QueueLogin(const QString& login);
    const QList<Entry>& Queued() const { return m_queue; }
    void ClearQueue() { m_queue.clear(); }

    void Defer(std::function<void()> action) { m_deferred = std::move(action); }
    bool HasDeferred() const { return bool(m_deferred); }
    void ClearDeferred() { m_deferred = nullptr; }

    // One tick. lastText: the moment text last came from the server. hold:
    // the queue and the deferred action wait (the login never does).
    TickResult Tick(qint64 now, qint64 lastText, bool hold);
    // The server and the queue have been quiet for two seconds.
    bool Quiet(qint64 now, qint64 lastText) const;

    // ---- state, for the status line and tests ----
    const QByteArray& SendBuffer() const { return m_buffer; }
    bool UploadWaitsForLogin() const { return m_waitsForLogin; }
    qint64 UnwrittenBytes() const;

private:
    enum class Kind { Bulk, Line, Telnet };
    struct Piece {
        Kind kind;
        qint64 size;
    };
    QByteArray Handed(QByteArray bytes, Kind kind);
    QByteArray Pump();
    void BulkWritten(qint64 n);

    bool m_open = false;
    QList<Entry> m_queue;
    std::function<void()> m_deferred;
    qint64 m_lastRelease = 0;

    QByteArray m_buffer;          // uploads not yet reported written
    qsizetype m_handed = 0;       // bytes at the front of m_buffer the socket holds
    bool m_waitsForLogin = false; // the login is queued on this connection and has not gone
    QStringList m_heldLines;      // command lines waiting for the login, in order
    QList<Piece> m_pieces;        // what the socket holds, in order
};

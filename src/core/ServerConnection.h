#pragma once
// The one connection to the MOO server: the socket, plain or TLS, the trust
// decision on a certificate, the attempts after a drop, and the byte
// accounting with the outgoing stream (every byte written is one the stream
// returned, in order, and the stream hears what the socket wrote). It asks
// nobody anything: what needs the user (a certificate, a failure worth a box)
// goes out as a signal, and the answer comes back as a call.
//
// Rules kept here:
// - Over TLS the session begins once the handshake is done; nothing, the
//   login least of all, goes before it, and a failed handshake never falls
//   back to plain text.
// - A certificate no authority vouches for is judged by the fingerprint the
//   caller pinned for this server; a first one or a changed one is asked
//   about, and the answer counts only for the server it was asked about.
// - The server's "*** Disconnected ***" (or a redirection) ends the session
//   on purpose only when it is the last line before the socket closes: any
//   player can print it.
// - Qt's socket errors become the texts of the connection's message boxes.
#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QString>

#include "OutgoingStream.h"
#include "ReconnectPolicy.h"

class QSslError;
class QSslSocket;

class ServerConnection : public QObject {
    Q_OBJECT
public:
    // A certificate the user must decide on.
    struct CertificateQuestion {
        QString server;      // "host:port", the key its trust is kept under
        QString fingerprint; // of the certificate presented
        QString trusted;     // the one pinned for this server; empty on first use
        QString reasons;     // what the TLS layer found wrong, one a line
        bool changed = false;
    };

    // How an open connection ended.
    struct Loss {
        enum class Cause {
            ClosedHere,   // Close(), or another connection procedure
            ServerClosed, // the server closed it
            Failed,       // an error on the open connection
        };
        Cause cause = Cause::ServerClosed;
        QString reason;   // in words
        bool intended = false; // ours, the user's @quit, or the server's goodbye as its last line
        OutgoingStream::LostReport unsent;
    };

    // The stream outlives the connection's use of it (see Abandon()).
    explicit ServerConnection(OutgoingStream& stream, QObject* parent = nullptr);
    ~ServerConnection() override;

    // ---- where and how (read at the next Open) ----
    // A server other than the last one set drops what the stream holds for that one.
    void SetServer(const QString& host, int port);
    QString Host() const { return m_host; }
    int Port() const { return m_port; }
    QString Address() const; // "host:port" as given, for the user
    QString ServerKey() const; // "host:port", the host in lower case: the trust's key
    void SetTls(bool tls) { m_tls = tls; }
    bool Tls() const { return m_tls; }
    // Sent first on every connection; never logged.
    void SetLogin(const QString& login) { m_login = login; }
    // The fingerprint trusted for this server (empty: none yet).
    void SetPinnedFingerprint(const QString& fingerprint) { m_pinned = fingerprint.trimmed(); }
    QString PinnedFingerprint() const { return m_pinned; }
    void SetReconnect(bool enabled) { m_reconnect.SetEnabled(enabled); }
    const ReconnectPolicy& Reconnection() const { return m_reconnect; }

    // ---- open and close ----
    // Starts connecting unless a socket is already under way.
    void Open();
    // The user (or a new address) ends it: intended, and no attempts follow.
    void Close();
    // The session is open: connected, and over TLS encrypted.
    bool IsOpen() const;
    // The user decided to trust fingerprint for server, after a question: it
    // is pinned and the connection opens. False (nothing done) when server is
    // no longer the one this connection is for.
    bool Trust(const QString& server, const QString& fingerprint);
    // The user asked the server to end the session (@quit): the drop that follows is not mended.
    void ExpectServerClose() { m_reconnect.Intended(); }
    // Each complete line the server sent, in order (the goodbye rule reads them).
    void LineReceived(const QString& line);
    // Stops every signal of the socket and aborts it: for an owner going away.
    void Abandon();

    // ---- what goes out (each through the stream) ----
    // A command line: false when not open, or when the socket refused it (its error follows).
    bool SendLine(const QString& line);
    void SendBulk(const QByteArray& text);
    void SendTelnet(const QByteArray& reply);
    // Bytes the stream returned to a caller that asked it directly.
    bool Write(const QByteArray& fromStream);
    // One tick of the queue timer: an attempt that is due starts, and what the
    // stream lets go is written; the command and deferred action are the caller's.
    OutgoingStream::TickResult Tick(qint64 now, qint64 lastText, bool hold);

    // Reads everything the socket holds, a Received signal a piece. The
    // socket does not signal again for bytes that came while this ran.
    void ReadAvailable();

    // For tests and benchmarks: its state and signals. Writing to it behind
    // the stream's back would break the accounting.
    QSslSocket* Socket() const { return m_socket; }

signals:
    // The session is open. loginQueued: the login went into the stream first;
    // attempt: the reconnection attempt that opened it (0: none).
    void Opened(bool loginQueued, int attempt);
    void Received(const QByteArray& piece);
    void Lost(const ServerConnection::Loss& loss);
    // After a Lost: the next attempt in this many seconds.
    void Reconnecting(int seconds);
    // No connection, and no attempt under way (one may be waiting).
    void Closed();
    void AskAboutCertificate(const ServerConnection::CertificateQuestion& question);
    // A failure the user is told of in a box, in these words.
    void Failure(const QString& text);
    void Debug(const QString& line);

private:
    void onSocketOpened();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);
    void ConnectFailed(const QString& reason);
    void ReconnectIfDue(qint64 now);

    OutgoingStream& m_stream;
    QSslSocket* m_socket = nullptr;
    ReconnectPolicy m_reconnect;
    QString m_host;
    int m_port = 8492;
    QString m_lastServer; // the address of the last SetServer
    QString m_login;
    QString m_pinned;
    bool m_tls = false;
    bool m_tlsNow = false;        // the socket under way was opened with TLS
    bool m_open = false;          // opened and not yet lost
    bool m_goodbyeLast = false;   // the last line was the server's goodbye
    Loss::Cause m_lossCause = Loss::Cause::ServerClosed;
    QString m_lossReason;
    // Found in the handshake under way; asked about once the handshake has failed.
    struct PendingTrust {
        bool pending = false;
        bool changed = false;
        QString fingerprint;
        QString reasons;
    } m_pendingTrust;
};

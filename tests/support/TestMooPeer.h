#pragma once
// A MOO server stand-in on 127.0.0.1: records every byte the program sends and
// answers with scripted lines in the forms the real server uses (tests/data/moo).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include <QSslCertificate>
#include <QSslKey>

class QTcpServer;
class QTcpSocket;

class TestMooPeer : public QObject {
    Q_OBJECT
public:
    // Answers one received line, read as the real server reads it (see onReadyRead);
    // the reply bytes are sent as they are.
    using Responder = std::function<QByteArray(const QByteArray& line)>;

    // port 0: any free port.
    explicit TestMooPeer(QObject* parent = nullptr, quint16 port = 0);
    ~TestMooPeer() override;

    // From now on every connection is TLS with this certificate (the peer
    // then reads and records what is inside the TLS session).
    void UseTls(const QSslCertificate& cert, const QSslKey& key);
    bool Listening() const;
    quint16 Port() const;
    QString Address() const; // "127.0.0.1:<port>"

    // Bytes sent on connect (default: the real server's welcome text).
    void SetWelcome(const QByteArray& bytes) { welcome = bytes; }
    // Replaces the answers; the default answers "connect Wizard", "look" and ";1+1" as the real server does.
    void SetResponder(Responder r) { responder = std::move(r); }
    static QByteArray DefaultAnswer(const QByteArray& line);

    // Everything received on every connection, in order, and per connection.
    QByteArray Received() const;
    QList<QByteArray> ReceivedLines() const; // split at LF, the LF removed
    QByteArray ReceivedOn(int connection) const { return perConnection.value(connection); }
    int ConnectionCount() const { return perConnection.size(); }
    bool IsConnected() const;

    void Send(const QByteArray& bytes);
    // Sends each piece separately with a pause between them, so they arrive as separate reads.
    void SendPieces(const QList<QByteArray>& pieces, int pauseMs = 20);
    void CloseConnection();
    // While paused the peer reads nothing: the bytes sent to it pile up in the
    // system's buffers until the client's writes stall. Resuming reads again.
    void PauseReading(bool paused);

    // Serves events until pred holds or timeoutMs passes; returns pred().
    static bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

private:
    void onNewConnection();
    void onReadyRead();

    QTcpServer* server = nullptr;
    QSslCertificate tlsCert;
    QSslKey tlsKey;
    QPointer<QTcpSocket> current;
    QList<QByteArray> perConnection;
    QByteArray pendingLine;
    bool lastWasCR = false;
    QByteArray welcome;
    Responder responder;
    bool paused = false;
};

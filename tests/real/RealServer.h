#pragma once
// The real MOO server the suite runs against: its address, a plain connection
// for the suite's own setup, and the objects made on it once per run.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

class QTcpSocket;

#include "QStringPrint.h"

namespace RealServer {

// How long any one reply of the server may take. The server is local, but a
// machine busy with a parallel build can stall it for seconds.
constexpr int kReplyMs = 15000;

// The address given to the suite, "127.0.0.1:<port>"; empty when none was given.
QString Address();
quint16 Port();
// The server's TLS listener ("127.0.0.1:<port>", TARNWICK_MOO_TLS) and the
// certificate it presents (TARNWICK_MOO_CERT); empty when it has none.
QString TlsAddress();
QString CertificatePath();
// How to stop and start the server again (TARNWICK_MOO_RESTART:
// "<run script>|<dir>|<port>[|<TLS port>]"); false when not given or it failed.
bool CanRestart();
bool StopServer();
bool StartServer();

// Reads the address from "--server=HOST:PORT" or TARNWICK_MOO_SERVER. Only
// 127.0.0.1 is accepted. Returns an explanation when there is nothing to use.
std::optional<QString> ReadAddress(int argc, char** argv);

// What the suite made on the server at the start of the run.
struct Objects {
    QString widget; // a $thing named Widget, in the wizard's inventory
    QString version; // server_version(): "2.7.3" on ToastStunt, "1.8.x" on LambdaMOO
};
const Objects& Made();

// A traceback line without its "(this == #N)" remark: LambdaMOO writes it where
// this is not the verb's object, ToastStunt where it is.
QString WithoutThisRemark(QString line);

// Serves events until pred holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = kReplyMs);

// A plain connection to the server without a window, for setup and for
// comparing the server with the test peer. Lines are the server's, one byte
// per character, without their CR LF.
class Session : public QObject {
public:
    Session();
    ~Session() override;

    bool Connect(quint16 port);
    bool IsConnected() const;
    void Send(const QByteArray& bytes);
    QStringList Lines() const { return lines; }

    // Index of the first line from `from` on that satisfies pred, waiting for
    // it; -1 when it did not come in time.
    int WaitForLine(const std::function<bool(const QString&)>& pred, int from = 0, int timeoutMs = kReplyMs);

    // "connect Wizard": true once the server has logged the wizard in (or
    // moved the wizard's old connection to this one).
    bool Login();
    // Sends the lines, then a marker command, and returns what the server
    // printed before the marker; nothing when the marker did not come back.
    std::optional<QStringList> Converse(const QList<QByteArray>& commands);
    // "@quit", then waits for the server to close the connection.
    bool Quit();

private:
    void onReadyRead();

    QTcpSocket* socket;
    QByteArray partial;
    QStringList lines;
    int consumed = 0; // lines already handed out by Converse
    int markers = 0;
};

// Makes the suite's objects once, before the first test.
class Environment : public ::testing::Environment {
public:
    void SetUp() override;
};

} // namespace RealServer

#pragma once
// A TCP proxy on 127.0.0.1 between the window and the MOO server: the slow
// link and the cut cable of the soak. It can hold the server's bytes for a
// while (the window's commands still reach the server) and cut every
// connection at once. It records the first line the client sends on each
// connection: the login must come before anything else.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

class LinkProxy : public QObject {
public:
    explicit LinkProxy(quint16 serverPort, QObject* parent = nullptr);
    ~LinkProxy() override;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool Listen();
    quint16 Port() const;

    // While held, the server's bytes wait in the proxy.
    void Hold(bool on);
    bool Holding() const { return m_hold; }
    // Closes every connection, client and server side, without a word.
    void Cut();

    // The first line each client connection sent (without its line end), in
    // the order the connections were made; a connection that sent no whole
    // line yet is left out.
    QStringList FirstLines() const;
    int Connections() const { return int(m_links.size()); }
    int OpenConnections() const;
    qint64 BytesHeld() const;

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray toServer; // until the server side is connected
        QByteArray held;     // server bytes held back
        QByteArray firstLine;
        bool firstLineDone = false;
        bool closing = false;
    };
    void Accept();
    void FromClient(Link* link);
    void FromServer(Link* link);
    void Release(Link* link);
    void Close(Link* link);

    quint16 m_serverPort;
    QTcpServer* m_listener;
    QList<Link*> m_links;
    bool m_hold = false;
};

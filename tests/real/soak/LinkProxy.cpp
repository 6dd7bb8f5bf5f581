/*
 * Each client accepted on the listener gets a Link that pairs it with a new socket to the server's
 * port. Client bytes go straight to the server, or wait in toServer until that socket connects;
 * server bytes collect in held and are written to the client at once unless the proxy is holding.
 * Hold(false) releases every link, and a server that closed while bytes were held closes its link
 * only once they are released. Links stay in m_links until the destructor deletes them, so
 * Connections, OpenConnections, FirstLines and BytesHeld cover every connection ever made.
 */
#include "LinkProxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

LinkProxy::LinkProxy(quint16 serverPort, QObject* parent)
    : QObject(parent), m_serverPort(serverPort), m_listener(new QTcpServer(this))
{
    connect(m_listener, &QTcpServer::newConnection, this, [this] { Accept(); });
}

LinkProxy::~LinkProxy()
{
    // client and server are QPointers, so a socket already destroyed reads as null and is skipped.
    for (Link* link : m_links) {
        if (link->client)
            link->client->abort();
        if (link->server)
            link->server->abort();
        delete link;
    }
}

bool LinkProxy::Listen()
{
    // Port 0 lets the system choose a free port; Port() reads back the one chosen.
    return m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 LinkProxy::Port() const
{
    return m_listener->serverPort();
}

void LinkProxy::Accept()
{
    // One newConnection signal can stand for several pending clients, so the loop drains them all.
    while (QTcpSocket* client = m_listener->nextPendingConnection()) {
        auto* link = new Link;
        link->client = client;
        link->server = new QTcpSocket(this);
        m_links.append(link);
        connect(client, &QTcpSocket::readyRead, this, [this, link] { FromClient(link); });
        connect(client, &QTcpSocket::disconnected, this, [this, link] { Close(link); });
        // Whatever the client sent before the server side connected is written first, in the order
        // it arrived.
        connect(link->server, &QTcpSocket::connected, this, [link] {
            link->server->write(link->toServer);
            link->toServer.clear();
        });
        connect(link->server, &QTcpSocket::readyRead, this, [this, link] { FromServer(link); });
        connect(link->server, &QTcpSocket::disconnected, this, [this, link] {
            // The server's last words (a redirect, "*** Disconnected ***") still reach the client.
            Release(link);
            // With bytes still held, closing now would lose them; Release closes the link once it
            // has passed them on and finds the server side unconnected.
            if (link->held.isEmpty())
                Close(link);
        });
        link->server->connectToHost(QHostAddress(QHostAddress::LocalHost), m_serverPort);
    }
}

void LinkProxy::FromClient(Link* link)
{
    const QByteArray bytes = link->client->readAll();
    // The first line is gathered across reads until a '\n' shows up; "conn" then "ect Wizard\r\n"
    // gives "connect Wizard\r", whose '\r' FirstLines removes.
    if (!link->firstLineDone) {
        const qsizetype nl = bytes.indexOf('\n');
        link->firstLine += nl < 0 ? bytes : bytes.left(nl);
        link->firstLineDone = nl >= 0;
    }
    // Until the server side is connected, bytes are queued in toServer for the connected handler.
    if (link->server && link->server->state() == QAbstractSocket::ConnectedState)
        link->server->write(bytes);
    else
        link->toServer += bytes;
}

void LinkProxy::FromServer(Link* link)
{
    link->held += link->server->readAll();
    if (!m_hold)
        Release(link);
}

void LinkProxy::Release(Link* link)
{
    // While holding, nothing leaves; Hold(false) calls this again for every link.
    if (link->held.isEmpty() || m_hold)
        return;
    if (link->client && link->client->state() == QAbstractSocket::ConnectedState)
        link->client->write(link->held);
    link->held.clear();
    // A server that disconnected during a hold left its link open; after its last bytes go out,
    // the link is closed here.
    if (link->server && link->server->state() == QAbstractSocket::UnconnectedState)
        Close(link);
}

void LinkProxy::Close(Link* link)
{
    // disconnectFromHost emits disconnected, whose handlers call Close again; the flag makes those
    // calls return at once.
    if (link->closing)
        return;
    link->closing = true;
    if (link->client) {
        // Flushing first gives bytes just written to the client a chance to leave before the
        // disconnect.
        link->client->flush();
        link->client->disconnectFromHost();
    }
    if (link->server)
        link->server->disconnectFromHost();
}

void LinkProxy::Hold(bool on)
{
    m_hold = on;
    if (!on) {
        for (Link* link : m_links)
            Release(link);
    }
}

void LinkProxy::Cut()
{
    for (Link* link : m_links) {
        // Setting closing and clearing held first keeps the disconnected handlers from forwarding
        // the server's last bytes or closing again, so the client hears nothing more.
        link->closing = true;
        link->held.clear();
        if (link->client)
            link->client->abort();
        if (link->server)
            link->server->abort();
    }
}

QStringList LinkProxy::FirstLines() const
{
    QStringList out;
    for (const Link* link : m_links) {
        if (!link->firstLineDone)
            continue;
        // Drops the '\r' of a CRLF line end, so "connect Wizard\r" reads as "connect Wizard".
        QByteArray line = link->firstLine;
        if (line.endsWith('\r'))
            line.chop(1);
        out << QString::fromLatin1(line);
    }
    return out;
}

int LinkProxy::OpenConnections() const
{
    int n = 0;
    for (const Link* link : m_links)
        n += link->client && link->client->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

qint64 LinkProxy::BytesHeld() const
{
    qint64 n = 0;
    for (const Link* link : m_links)
        n += link->held.size();
    return n;
}

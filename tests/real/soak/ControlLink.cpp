/*
 * Carries JSON objects between the two processes as one compact line each. Read appends socket
 * bytes to a buffer, cuts whole lines into m_inbox and arms a zero-time timer; each Deliver hands
 * one message to the handler and rearms itself while more wait. On disconnect, one Deliver runs
 * before the close handler.
 */
#include "ControlLink.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

ControlLink::ControlLink(QLocalSocket* socket, QObject* parent)
    : QObject(parent), m_socket(socket)
{
    // The socket becomes the link's child, so deleting the link deletes the socket with it.
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, [this] { Read(); });
    connect(m_socket, &QLocalSocket::disconnected, this, [this] {
        // Whatever came before the close is still handed on first.
        QTimer::singleShot(0, this, [this] {
            Deliver();
            if (m_onClosed)
                m_onClosed();
        });
    });
    // Bytes that arrived before readyRead was connected raise no further signal, so a read is
    // scheduled for them.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this] { Read(); });
}

void ControlLink::Send(const QJsonObject& message)
{
    if (!IsOpen())
        return;
    // Compact JSON holds no raw newline, so the appended '\n' is the only line end and Read's
    // split at '\n' gets each message back whole.
    m_socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    m_socket->flush();
}

bool ControlLink::IsOpen() const
{
    return m_socket->state() == QLocalSocket::ConnectedState;
}

void ControlLink::Flush(int timeoutMs)
{
    if (IsOpen() && m_socket->bytesToWrite() > 0)
        m_socket->waitForBytesWritten(timeoutMs);
}

void ControlLink::Read()
{
    m_partial += m_socket->readAll();
    qsizetype nl;
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        // A trailing piece with no '\n' yet stays in m_partial until a later read completes it; a
        // line that parses to anything other than a JSON object is dropped.
        const QByteArray line = m_partial.left(nl);
        m_partial.remove(0, nl + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            m_inbox.append(doc.object());
    }
    // m_deliveryDue keeps at most one Deliver timer pending, however many reads fill the inbox
    // before it fires.
    if (!m_inbox.isEmpty() && !m_deliveryDue) {
        m_deliveryDue = true;
        QTimer::singleShot(0, this, [this] { Deliver(); });
    }
}

void ControlLink::Deliver()
{
    m_deliveryDue = false;
    if (m_inbox.isEmpty())
        return;
    // One at a time: a handler may wait in a nested loop, during which the
    // next message comes by the next timer.
    const QJsonObject message = m_inbox.takeFirst();
    // The next timer is armed before the handler runs, so a handler that blocks in a nested event
    // loop still lets the following message through.
    if (!m_inbox.isEmpty()) {
        m_deliveryDue = true;
        QTimer::singleShot(0, this, [this] { Deliver(); });
    }
    if (m_onMessage)
        m_onMessage(message);
}

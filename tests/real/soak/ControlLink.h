#pragma once
// The soak's control channel between the driver and the window's process:
// JSON objects, one per line, over a local socket. Messages are handed on
// from a zero-time timer, never inside the socket's own signal, so a handler
// may wait in a nested event loop (a dialog's answer) and still hear the
// socket.
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <functional>

class QLocalSocket;

class ControlLink : public QObject {
public:
    // Takes the socket over (it becomes a child of the link).
    explicit ControlLink(QLocalSocket* socket, QObject* parent = nullptr);

    void OnMessage(std::function<void(const QJsonObject&)> handler) { m_onMessage = std::move(handler); }
    void OnClosed(std::function<void()> handler) { m_onClosed = std::move(handler); }

    void Send(const QJsonObject& message);
    bool IsOpen() const;
    // Waits (at most timeoutMs) until everything sent has left.
    void Flush(int timeoutMs = 2000);

private:
    void Read();
    void Deliver();

    QLocalSocket* m_socket;
    QByteArray m_partial;
    QList<QJsonObject> m_inbox;
    bool m_deliveryDue = false;
    std::function<void(const QJsonObject&)> m_onMessage;
    std::function<void()> m_onClosed;
};

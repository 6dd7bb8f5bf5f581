#include "OutgoingStream.h"

#include "Clock.h"
#include "CommandText.h"
#include "TextCodec.h"

#include <utility>

void OutgoingStream::Opened()
{
    m_open = true;
    m_pieces.clear();
    m_handed = 0;
}

QByteArray OutgoingStream::Handed(QByteArray bytes, Kind kind)
{
    if (!m_open || bytes.isEmpty())
        return {};
    m_pieces.append({kind, bytes.size()});
    return bytes;
}

QByteArray OutgoingStream::Line(const QString& line)
{
    if (!m_open)
        return {};
    if (m_waitsForLogin) {
        m_heldLines.append(line);
        return {};
    }
    return Handed(TextCodec::ToSingleByte(line + QLatin1Char('\n')), Kind::Line);
}

QByteArray OutgoingStream::Telnet(const QByteArray& reply)
{
    return Handed(reply, Kind::Telnet);
}

QByteArray OutgoingStream::Bulk(const QByteArray& text)
{
    if (text.isEmpty() || !m_open)
        return {};
    m_buffer.append(text);
    return Pump();
}

QByteArray OutgoingStream::Pump()
{
    // The buffer goes to the socket whole: it keeps the order, so a command
    // sent meanwhile follows the upload instead of landing inside one of its
    // lines. The bytes stay in the buffer until the socket reports them written.
    if (!m_open || m_waitsForLogin || m_handed >= m_buffer.size())
        return {};
    QByteArray rest = m_buffer.mid(m_handed);
    m_handed = m_buffer.size();
    return Handed(std::move(rest), Kind::Bulk);
}

QByteArray OutgoingStream::Written(qint64 n)
{
    while (n > 0 && !m_pieces.isEmpty()) {
        Piece& piece = m_pieces.first();
        const qint64 take = qMin(n, piece.size);
        if (piece.kind == Kind::Bulk)
            BulkWritten(take);
        piece.size -= take;
        n -= take;
        if (piece.size == 0)
            m_pieces.removeFirst();
    }
    return Pump();
}

void OutgoingStream::BulkWritten(qint64 n)
{
    m_buffer.remove(0, n);
    m_handed -= n;
}

OutgoingStream::LostReport OutgoingStream::Lost()
{
    LostReport report;
    // What the socket held is gone with the connection, and what it had not
    // been given goes with it.
    report.uploadBytesDropped = m_buffer.size();
    m_buffer.clear();
    m_handed = 0;
    m_waitsForLogin = false;
    report.heldForLogin = std::exchange(m_heldLines, {});
    for (const Piece& piece : std::as_const(m_pieces)) {
        if (piece.kind == Kind::Line)
            report.commandBytesLost += piece.size;
    }
    m_pieces.clear();
    m_open = false;
    return report;
}

void OutgoingStream::Forget()
{
    m_queue.clear();
    m_heldLines.clear();
    m_buffer.clear();
    m_handed = 0;
    m_deferred = nullptr;
}

void OutgoingStream::Queue(const QString& text, int tag)
{
    m_queue.append({text, false, tag});
}

void OutgoingStream::QueueLogin(const QString& login)
{
    // Before anything still queued from the last connection: the server
    // would take those for login-screen commands.
    m_queue.prepend({login, true, 0});
    m_waitsForLogin = true;
}

bool OutgoingStream::Quiet(qint64 now, qint64 lastText) const
{
    return Clock::WholeSecondsBetween(now, qMax(lastText, m_lastRelease)) >= kQuietSeconds;
}

OutgoingStream::TickResult OutgoingStream::Tick(qint64 now, qint64 lastText, bool hold)
{
    TickResult result;
    // The login goes even while the queue is held: nothing we wait for can come before it.
    qsizetype pick = -1;
    if (!m_queue.isEmpty()) {
        if (!hold) {
            pick = 0;
        } else {
            for (qsizetype i = 0; i < m_queue.size(); ++i) {
                if (m_queue.at(i).isPrivate) {
                    pick = i;
                    break;
                }
            }
        }
    }
    if (pick >= 0) {
        const Entry entry = m_queue.takeAt(pick);
        if (entry.isPrivate) {
            m_waitsForLogin = false;
            for (const QString& line : CommandText::Lines(entry.text))
                result.write += Line(line);
            // What waited for the login follows it, in the order it came.
            for (const QString& line : std::exchange(m_heldLines, {}))
                result.write += Line(line);
            result.write += Pump();
        } else {
            result.command = entry;
        }
        m_lastRelease = now;
    }
    if (m_deferred && !hold && m_queue.isEmpty() && Quiet(now, lastText)) {
        result.deferred = std::move(m_deferred);
        m_deferred = nullptr;
    }
    return result;
}

qint64 OutgoingStream::UnwrittenBytes() const
{
    qint64 n = 0;
    for (const Piece& p : m_pieces)
        n += p.size;
    return n;
}

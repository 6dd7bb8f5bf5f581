#include "DumpCapture.h"

#include "Clock.h"
#include "StreamDecoder.h"

DumpEffects::~DumpEffects() = default;
DumpCapture::Host::~Host() = default;

DumpCapture::DumpCapture(StreamDecoder& decoder, DumpEffects& effects, Host& host)
    : m_decoder(decoder)
    , m_fx(effects)
    , m_host(host)
{
}

bool DumpCapture::Recording() const
{
    return m_decoder.capture;
}

void DumpCapture::Start(const QString& obj, qint64 now)
{
    // Nothing of the reply can arrive before the command has left.
    if (!m_fx.SendLine(QStringLiteral("@dump ") + obj)) {
        m_fx.Notice(QStringLiteral("Not dumped, not connected: ") + obj);
        return;
    }
    m_decoder.capture = true;
    m_decoder.captureList.clear();
    m_decoder.lastdata = now;
    m_watch.Reset();
}

void DumpCapture::Marker(qint64 now)
{
    End(now);
}

void DumpCapture::Tick(qint64 now)
{
    if (Recording() && Clock::WholeSecondsBetween(now, m_decoder.lastdata) >= kQuietSeconds)
        End(now);
}

void DumpCapture::End(qint64 now)
{
    // The decoder calls at once when the recording ends with the marker; the
    // tick after two quiet seconds. A lagged server pauses inside a verb's
    // listing for seconds: while a block is open, only a long silence ends the
    // recording, or every block from that one on would be lost.
    const bool marker = m_decoder.captureList.endsWith(kFinishedMarker, Qt::CaseInsensitive);
    if (!marker && m_watch.Update(m_decoder.captureList)
        && Clock::WholeSecondsBetween(now, m_decoder.lastdata) < kQuietInBlockSeconds)
        return;

    m_fx.AddDebug(QStringLiteral("Capture complete."));
    m_decoder.capture = false;
    const QString recording = m_decoder.captureList;
    m_watch.Reset();
    const QList<DumpBlock> blocks = SplitDump(recording);
    for (const DumpBlock& block : blocks) {
        if (!block.lines.isEmpty())
            m_host.ListVerb(block.Entry());
    }
    m_fx.DumpCaptured(recording, blocks);
    // The name query is a MOO evaluation: only an object number goes into it.
    if (!blocks.isEmpty() && blocks.last().SafeToSend())
        m_host.AskName(blocks.last().header.object);
    m_fx.VerbListChanged();
}

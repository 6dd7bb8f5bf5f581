#include "TracebackReader.h"

#include "Clock.h"
#include "Traceback.h"

TracebackEffects::~TracebackEffects() = default;
TracebackReader::Host::~Host() = default;

TracebackReader::TracebackReader(TracebackEffects& effects, Host& host)
    : m_fx(effects)
    , m_host(host)
{
}

void TracebackReader::Append(const QString& line)
{
    // Lines beyond the bounds cannot be a traceback's: the collection ends
    // rather than let one long line make every later one cost more.
    const QString shown = line.size() > kLineMaxChars ? line.left(kLineMaxChars) + QStringLiteral("...") : line;
    ++m_lines;
    m_chars += shown.size();
    if (m_lines > kMaxLines || m_chars > kMaxChars) {
        Stop();
        return;
    }
    m_fx.AppendStack(shown);
}

void TracebackReader::Stop()
{
    m_collecting = false;
    m_errorverb.clear();
}

void TracebackReader::Read(const QString& line, qint64 now)
{
    if (m_collecting) {
        // A traceback's lines come together; any other line means this one will not end.
        if (IsTracebackCallerLine(line) || IsTracebackEnd(line)) {
            Append(line);
            if (m_collecting && IsTracebackCallerLine(line)) {
                const TracebackLine tb = ReadTracebackCallerLine(line);
                if (tb.SafeToSend() && tb.object != QLatin1String("#-1") && m_frames.size() < 100)
                    m_frames.append({tb.object, tb.verb, tb.lineNo});
            }
        } else {
            Stop();
        }
    }

    if (IsTracebackFirstLine(line)) {
        const TracebackLine tb = ReadTracebackFirstLine(line);
        m_collecting = true;
        m_lines = 0;
        m_chars = 0;
        m_frames.clear();
        if (tb.SafeToSend() && tb.object != QLatin1String("#-1"))
            m_frames.append({tb.object, tb.verb, tb.lineNo});
        QString first = QStringLiteral("Stack\n") + tb.message + QLatin1Char('\n') + tb.Summary();
        if (first.size() > kLineMaxChars * 3)
            first = first.left(kLineMaxChars * 3) + QStringLiteral("...");
        m_fx.SetStack(first);
        m_errorverb.clear();
        // The user's own test, or a background task's failure.
        const ShowHow how = m_userAt != 0 && Clock::WholeSecondsBetween(now, m_userAt) < kOwnSeconds
            ? ShowHow::Front
            : ShowHow::Mark;
        if (m_fx.SelectVerbLine(tb.object, tb.verb, tb.lineNo, how))
            return;
        // Shown once the traceback has ended whole; only a reference that
        // may go into a command is kept for it.
        if (tb.SafeToSend()) {
            m_errorverb = tb.verb;
            m_errorobj = tb.object;
            m_errorlno = tb.lineNo;
            m_errorhow = how;
        }
        return;
    }

    if (m_collecting && IsTracebackEnd(line)) {
        m_collecting = false;
        const QString verb = m_errorverb;
        m_errorverb.clear();
        if (!verb.isEmpty())
            m_host.ShowVerb(m_errorobj, verb, m_errorlno, m_errorhow);
    }
}

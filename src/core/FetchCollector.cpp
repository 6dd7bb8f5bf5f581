#include "FetchCollector.h"

bool FetchCollector::IsMarkerLine(const QString& line)
{
    return line.contains(QLatin1String("***finished***"), Qt::CaseSensitive);
}

void FetchCollector::Start() { ++m_pending; }

FetchCollector::Step FetchCollector::Feed(const QString& line)
{
    if (m_pending == 0)
        return Step::Wait;

    const bool valueLineOwed = m_valueLineOwed;
    m_valueLineOwed = false;
    // The marker command's value line follows its marker; it belongs to the
    // reply that just ended, not to the start of the next one.
    if (valueLineOwed && line.startsWith(QLatin1String("=> 0")))
        return Step::Wait;

    if (!IsMarkerLine(line)) {
        m_lines << line;
        return Step::Wait;
    }
    --m_pending;
    m_valueLineOwed = true;
    m_done = std::move(m_lines);
    m_lines = QStringList();
    return m_pending > 0 ? Step::Earlier : Step::Complete;
}

void FetchCollector::Reset()
{
    m_pending = 0;
    m_valueLineOwed = false;
    m_lines.clear();
    m_done.clear();
}

#pragma once
// Collects the reply lines of verb fetches up to their marker lines. Each
// fetch ("@list ..." then the marker command) is answered by its listing, a
// line holding "***finished***" and a line "=> 0", in the order the fetches
// left. A fetch sent while an earlier reply is still arriving must not take
// the rest of that reply for its own: the collector knows how many markers
// are still owed and gives each reply separately, the latest one last.
//
// The window's fetch examiner stays thin:
//   FetchVerb:   send both commands; collector.Start(); install DoCheckVerb
//   DoCheckVerb: switch (collector.Feed(line)) {
//                case Wait: return;
//                case Earlier: return;        // superseded: pass it over
//                case Complete: install DoCheckTest; ReadFetchReply(collector.Lines()) ...
//                }
// and calls Reset() when the connection is lost (owed markers never come).
#include <QString>
#include <QStringList>

class FetchCollector {
public:
    enum class Step {
        Wait,     // the line was kept or passed over; nothing to do yet
        Earlier,  // a superseded fetch's reply ended; Lines() holds it
        Complete, // the latest fetch's reply ended; Lines() holds it
    };

    // A fetch was sent. A reply still being collected becomes an earlier one.
    void Start();

    // One delivered line. Lines() is valid after Earlier or Complete, until
    // the next call of Feed or Start.
    Step Feed(const QString& line);

    const QStringList& Lines() const { return m_done; }

    // Fetches whose marker line has not arrived yet.
    int Pending() const { return m_pending; }

    // Forgets every fetch in flight (a lost connection, or another examiner
    // took over the line stream so the owed markers will not come here).
    void Reset();

    // The marker test of the fetch: contained text, exact letter case.
    static bool IsMarkerLine(const QString& line);

private:
    int m_pending = 0;
    bool m_valueLineOwed = false; // the "=> 0" after a marker line
    QStringList m_lines;          // the reply being collected
    QStringList m_done;           // the reply completed last
};

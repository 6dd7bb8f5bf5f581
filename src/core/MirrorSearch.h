#pragma once
// Search across the mirror of a MOO, offline: plain text, whole words or a
// regular expression, letter case optional, everywhere or in an object and
// its descendants. Hits stream out in batches while the search runs, in the
// mirror's order (object, then verb, then line), on a thread of their own.
//
// The corpus holds every readable verb's code as bytes (one per character,
// as the server keeps them) and an index of the trigrams of each verb, by
// classes of characters (letters folded, digits and the punctuation of MOO
// code apart): a search reads only the verbs that hold every trigram of the
// text, or of the texts a regular expression cannot match without.
#include "MirrorImage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

struct MirrorSearchQuery {
    enum class Mode { Plain, WholeWord, Regex };
    QString text;
    Mode mode = Mode::Plain;
    bool caseSensitive = false;
    qint64 within = -1;     // an object: only it and its descendants; -1: everywhere
};

struct MirrorHit {
    qint64 object = -1;
    int verbIndex = 0; // the verb's place on its object, from 1
    QString verb;      // the name its tab goes by (MirrorVerbFile)
    QString names;     // all its names
    int line = 0;      // from 1, as the server counts the verb's lines
    QString text;      // the whole line
    QList<std::pair<int, int>> ranges; // {start, length} of each match in the line
};

class MirrorCorpus {
public:
    // Built from the mirror; takes about two seconds for 100,000 verbs.
    static std::shared_ptr<const MirrorCorpus> Build(const MirrorImage& image);

    struct Verb {
        qint64 object = -1;
        int index = 0;
        quint32 offset = 0; // into Text(): its lines, each ending in "\n"
        quint32 length = 0;
        quint32 firstLine = 0; // into LineStarts()
        quint32 lineCount = 0;
        QString name, names;
    };
    const QByteArray& Text() const { return m_text; }
    const std::vector<Verb>& Verbs() const { return m_verbs; }
    const std::vector<quint32>& LineStarts() const { return m_lineStarts; }

    // The verbs (their places in Verbs(), ascending) whose code may hold
    // every one of the texts, letter case ignored; every verb when no text
    // is three characters long.
    std::vector<quint32> Candidates(const QList<QByteArray>& texts) const;
    // The object and every object descending from it.
    QList<qint64> Family(qint64 object) const;

    qsizetype CodeBytes() const { return m_text.size(); }
    // What the corpus holds beside the code: the index, the line and verb tables.
    qsizetype IndexBytes() const;

    // The line (from 0 within the verb) that holds Text()[offset].
    quint32 LineOf(const Verb& verb, quint32 offset) const;
    // A hit on that line of the verb, without ranges.
    MirrorHit HitAt(const Verb& verb, quint32 line) const;

private:
    QByteArray m_text;
    std::vector<Verb> m_verbs;
    std::vector<quint32> m_lineStarts;
    std::vector<quint32> m_slotStart; // per trigram: where its verbs start in m_postings
    std::vector<quint8> m_postings;   // per trigram: its verbs' places, as varint gaps
    QHash<qint64, QList<qint64>> m_children;
};

namespace MirrorSearch {

// Takes a batch of hits; false stops the search.
using Sink = std::function<bool(const QList<MirrorHit>&)>;

// What the query can match on its own: a regular expression that does not
// compile, an empty text. Empty when it can be run.
QString Problem(const MirrorSearchQuery& query);

// Hits gathered into batches for a sink: the first at once, then doubling
// (to 4,096), and whatever waited 10 ms. Matches on one line make one hit.
class Batches {
public:
    // Nothing more goes to the sink once stop is true.
    explicit Batches(const Sink& sink, const std::atomic<bool>* stop = nullptr);
    // A match on a line of the verb (0: its first line); false: stop.
    bool Add(const MirrorCorpus& corpus, const MirrorCorpus::Verb& verb, quint32 line, int start, int length);
    // Everything still held goes to the sink; false when the sink stopped.
    bool Finish();

private:
    bool Close();
    bool Flush();
    const Sink& m_sink;
    const std::atomic<bool>* m_stop;
    QList<MirrorHit> m_pending;
    MirrorHit m_hit;
    bool m_open = false;
    bool m_stopped = false;
    const MirrorCorpus::Verb* m_verb = nullptr;
    quint32 m_line = 0;
    int m_limit;
    QElapsedTimer m_clock;
};

// Runs the search on the calling thread: false when it stopped early (the
// sink said so, or stop became true) or could not run (*error says why).
bool Run(const MirrorCorpus& corpus, const MirrorSearchQuery& query, const Sink& sink,
         const std::atomic<bool>* stop = nullptr, QString* error = nullptr);

// The texts every match of the query must hold (letter case ignored), for
// the index: the query's text, or the plain runs a regular expression
// cannot match without; nothing when it cannot tell.
QList<QByteArray> RequiredTexts(const MirrorSearchQuery& query);

// A search on a thread of its own. The sink and then done are called on
// that thread; done gets the error, empty when the search ran to its end or
// was cancelled.
class Task {
public:
    Task(std::shared_ptr<const MirrorCorpus> corpus, MirrorSearchQuery query, Sink sink,
         std::function<void(const QString& error)> done = {});
    ~Task(); // cancels, then waits
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    void Cancel();
    void Wait();
    bool Finished() const;

private:
    std::shared_ptr<const MirrorCorpus> m_corpus;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace MirrorSearch

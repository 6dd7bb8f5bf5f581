#pragma once
// The crawl that mirrors a MOO: a conversation of evaluations, one at a time,
// each answered by one line that names it by a token of the session
// (=> {"<token>", ...}, read with ReadEvalReply and known by VerbFetch::TokenOf).
//
//   1. The probe: max_object(), what string_hash("abc") gives (which digest
//      the server uses, if it has one) and whether parents() exists.
//   2. Surveys, in object order: for each valid object its name, parents and
//      own property names (#0 also the values that are objects, for "$name";
//      a dictionary of thousands of names comes over several replies),
//      then each verb's names, owner, perms, args and the fingerprint of its
//      code, string_hash(toliteral(verb_code(o, i))), with the literal's
//      length. A verb the player may not read gives E_PERM and the name
//      verbs() gives for it. A reply stops at about a budget of characters
//      and says where the next one starts (an object, a verb of it).
//   3. Code batches: the code of the verbs whose fingerprint differs from the
//      mirror's code (all of them on a server without string_hash), as many
//      as fit the budget. A verb whose names changed meanwhile (verbs added
//      or removed shift the places) has its object surveyed again at the end.
//
// Each evaluation suspends when its ticks or seconds run low, so a big MOO is
// crawled without a task running out of either. The crawl holds no socket and
// no clock: the caller sends what Next gives, hands over the reply value, and
// calls Retry when no reply came (a lost connection, a time-out): the same
// request goes again under a new token, nothing done is asked twice.
// SaveState and Restore carry a crawl over to the next run of the program.
#include "MirrorImage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <memory>
#include <set>

class MooValue;

struct MirrorCrawlOptions {
    qint64 first = 0;        // the first object number crawled
    qint64 last = -1;        // the last one; -1: max_object()
    int replyBudget = 24000; // characters a reply should stay near (the server drops a line past 64 KB queued)
};

struct MirrorCrawlProgress {
    qint64 objectsDone = 0;  // object numbers gone through, invalid ones too
    qint64 objectsTotal = 0; // 0 until the probe is answered
    qsizetype verbsSeen = 0;
    qsizetype verbsFetched = 0;   // code read from the server
    qsizetype verbsUnchanged = 0; // fingerprint equal: code kept from the mirror
    qsizetype verbsUnreadable = 0;
    int evaluations = 0;          // replies taken
};

// A verb the player may not read: counted and named, never left out.
struct MirrorUnreadable {
    qint64 object = -1;
    int index = 0;
    QString names; // empty when the object's verbs() was not readable either
    QString error; // "E_PERM"
};

class MirrorCrawl {
public:
    // known: the mirror as it is (VerbHistory::ReadMirror), whose code is kept
    // for every verb the server's fingerprint says is unchanged.
    explicit MirrorCrawl(MirrorImage known = {}, MirrorCrawlOptions options = {});
    ~MirrorCrawl();
    MirrorCrawl(const MirrorCrawl&) = delete;
    MirrorCrawl& operator=(const MirrorCrawl&) = delete;

    // The next evaluation, named by token (fresh for each call); empty while
    // one is awaited, and once the crawl is done, cancelled or failed.
    QString Next(const QString& token);
    // The token of the evaluation awaited; empty when none is.
    QString Awaited() const;

    enum class Reply {
        Taken,   // the awaited reply: the crawl went on
        NotOurs, // not the awaited token (a late reply to an evaluation given up): nothing changed
        Failed,  // the awaited reply says the evaluation failed (Error says why)
    };
    Reply Take(const MooValue& reply);

    // No reply will come to the evaluation awaited (the connection closed,
    // the caller gave up waiting), or a failed one is to be tried again:
    // the next Next asks the same again. False when there is nothing to retry.
    bool Retry();
    void Cancel();

    enum class State { Running, Done, Cancelled, Failed };
    State state() const;
    QString Error() const;
    MirrorCrawlProgress Progress() const;
    const QList<MirrorUnreadable>& Unreadable() const;
    MirrorHash Hash() const;            // known once the probe is answered
    bool HasParentsList() const;        // ToastStunt's parents()
    // The verbs whose code was read from the server this time ({object, place}).
    const QList<std::pair<qint64, int>>& Fetched() const;

    // The crawl as it stands, to go on with in another run of the program:
    // an evaluation awaited is asked again after Restore, as after Retry.
    QByteArray SaveState() const;
    // known: the same mirror the crawl was begun with. Nothing when state
    // is not a saved crawl (*error says why).
    static std::unique_ptr<MirrorCrawl> Restore(const QByteArray& state, MirrorImage known, QString* error = nullptr);

    // The mirror as crawled: complete once state() is Done.
    const MirrorImage& Image() const;
    MirrorImage TakeImage();

    // The evaluations themselves, for the transcripts and the tests.
    static QString ProbeCommand(const QString& token);
    // From verb `index` of object `number` (1: the object's head first, its
    // property names from `properties` on) up to object `last`.
    static QString SurveyCommand(const QString& token, qint64 number, int index, int properties, qint64 last,
                                 int budget, bool hash, bool parentsList);
    static QString CodeCommand(const QString& token, const QList<std::pair<qint64, int>>& verbs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

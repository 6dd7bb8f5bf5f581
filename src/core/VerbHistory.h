#pragma once
// Every verb text seen or sent, kept locally in a Git repository per server,
// so an older version of a verb can be looked at, compared or brought back
// even when the server keeps no history. One file per verb
// ("objects/97/failer.moo"), one commit per event (a fetch, a compile, a
// dump, a crawl of the whole MOO, whose objects are "objects/97/object.json").
// The repository is an ordinary one: `git log -p` works inside it.
//
// Writes happen in a thread of their own, in the order they were recorded;
// the GUI thread only hands the texts over. Two windows (two processes, or two
// handles) may share one repository: each commit holds "<repoDir>.lock"
// (beside the folder, out of the work tree) and starts from the index and HEAD
// as they are on disk, so neither drops the other's verbs. After a second with nothing to
// write, that thread packs the loose objects as `git gc` would (past 500 of
// them), giving way to the next write or read.
#include "MirrorImage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// One verb's code as the server holds it.
struct VerbText {
    QString obj;       // "#97": an object number only
    QString verb;      // the verb's name as Tarnwick names its tab ("failer")
    QStringList code;  // the code lines, exactly as fetched
};

enum class HistoryKind { Fetched, Programmed, Dumped, Mirrored };

struct HistoryVersion {
    QString commit;      // hex id
    qint64 time = 0;     // seconds since the epoch: the event's time
    HistoryKind kind = HistoryKind::Fetched;
    QString author;      // the player's name
    QStringList code;    // the verb's code in that version
};

class VerbHistory : public QObject {
    Q_OBJECT
public:
    // A history kept in repoDir (a Git repository, made on the first write).
    explicit VerbHistory(const QString& repoDir, QObject* parent = nullptr);
    ~VerbHistory() override; // finishes every queued write first

    // AppDataFolder() + "/history/" + a folder name made from the server the
    // same way SessionFilePath() makes its file name, without ".json".
    static QString DirFor(const QString& server);

    // "objects/97/failer.moo"; empty when obj is not "#" and digits (#-1 is
    // refused too) or the verb name is empty. Leading zeros of the number do
    // not count. Verb name characters other than ASCII letters, digits, "_"
    // and "-" are written %XX (UTF-8 bytes, upper-case hex), and so is a
    // leading "-": no name can reach outside the object's folder or look like
    // an option. A name whose escaped form would be too long for a file name
    // is cut and ends in "~" and a hash instead ("~" is never in an escaped
    // name, so it meets no other name).
    static QString PathOf(const QString& obj, const QString& verb);

    QString Dir() const;
    // The lock file every commit and pack holds: "<repoDir>.lock".
    QString LockPath() const;

    // Queued to the worker: returns at once.
    // Fetched: one commit "fetched #97:failer" for the verbs whose text differs
    //   from their last committed text; none differs: no commit.
    // Programmed: one commit "programmed #97:failer" for every call, empty when
    //   the text is unchanged (the server accepted a compile all the same).
    // Dumped: one commit "dumped #97 (300 verbs)" (the first verb's object);
    //   nothing changed: no commit.
    // Several verbs in one fetched or programmed commit: "fetched #97:a, #97:b"
    // (at most ten named on the first line), and each verb on a line of the
    // message's body. Author and committer are the name given ("Tarnwick" when
    // empty) with a made-up address at tarnwick.invalid, at `when` (seconds
    // since the epoch, UTC). Verbs whose obj is not an object number are
    // skipped.
    void Record(HistoryKind kind, const QList<VerbText>& verbs, const QString& author, qint64 when);

    // Mirrored: one commit "mirrored #0..#96: 97 objects, 1728 verbs (3 not
    //   readable)" for a whole crawl (MirrorCrawl): each object's
    //   "objects/<n>/object.json" (MirrorFiles) and each readable verb's code
    //   in the file a fetch of it writes (MirrorVerbFile). Within the crawled
    //   range, the folder of an object that is no longer valid goes, and so
    //   does a verb file of an object whose verbs were all listed when no verb
    //   of it goes by that file any more; a verb that could not be read keeps
    //   the file it had. The body names each file changed. Nothing changed:
    //   no commit. MirrorWritten follows the write.
    void RecordMirror(std::shared_ptr<const MirrorImage> image, const QString& author, qint64 when);

    // The mirror as the last commit holds it, every readable verb with its
    // code; objects with no object file (only fetched verbs) are left out.
    // Waits for queued writes first; reads on the caller's thread. No
    // repository yet: an empty image and no error.
    MirrorImage ReadMirror(QString* error = nullptr);

    // Waits until every write queued so far is done (a pack under way gives
    // way within about half a second). Not to be called from a slot connected
    // directly to WriteFailed.
    void Flush();

    // The verb's versions, newest first: every commit that changed the verb's
    // file (against its first parent), and every "programmed" commit naming
    // the verb. Waits for queued writes first; reads on the caller's thread.
    // No repository yet: an empty list and no error.
    QList<HistoryVersion> Versions(const QString& obj, const QString& verb, QString* error = nullptr);

signals:
    // A write that failed (disk full, folder not writable, a broken
    // repository), emitted in the worker's thread. The next write tries again.
    void WriteFailed(const QString& error);
    // A mirror was written (files: how many changed; 0 made no commit),
    // emitted in the worker's thread.
    void MirrorWritten(int files);

private:
    struct Worker;
    struct Job;
    void Run();
    void Write(Job& job);
    bool PackLoose();
    // Waits for every queued write and keeps packing off until Release.
    void Hold();
    void Release();
    std::unique_ptr<Worker> m_worker;
    QString m_dir;
};

// Diffs and merges of texts, by libgit2.
namespace GitText {

// A unified diff as git prints it ("--- a/<oldLabel>", "+++ b/<newLabel>",
// "@@ ... @@" hunks) with 3 lines of context; empty when the texts are equal.
QString Diff(const QString& oldText, const QString& newText, const QString& oldLabel, const QString& newLabel);

struct MergeResult {
    QString text;
    bool conflicts = false;
};

// A three-way merge; conflicts are marked as Git marks them
// ("<<<<<<< oursLabel", "=======", ">>>>>>> theirsLabel").
MergeResult Merge(const QString& base, const QString& ours, const QString& theirs, const QString& oursLabel,
                  const QString& theirsLabel);

} // namespace GitText

#include "VerbHistory.h"

#include "FileLock.h"
#include "SafeWrite.h"
#include "SessionStore.h"
#include "tarnwickUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <git2.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void InitGit()
{
    // Never shut down again: another history, or a diff, may run at any time.
    static const int once = [] {
        const int rc = git_libgit2_init();
        // Hashing every object read again more than doubled the time to read
        // a verb's versions. Git does not do it either (fsck does); zlib's
        // checksums still catch a damaged object.
        git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
        return rc;
    }();
    (void)once;
}

template <auto Free>
struct GitFree {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};
using RepoPtr = std::unique_ptr<git_repository, GitFree<git_repository_free>>;
using IndexPtr = std::unique_ptr<git_index, GitFree<git_index_free>>;
using CommitPtr = std::unique_ptr<git_commit, GitFree<git_commit_free>>;
using TreePtr = std::unique_ptr<git_tree, GitFree<git_tree_free>>;
using TreeEntryPtr = std::unique_ptr<git_tree_entry, GitFree<git_tree_entry_free>>;
using BlobPtr = std::unique_ptr<git_blob, GitFree<git_blob_free>>;
using SignaturePtr = std::unique_ptr<git_signature, GitFree<git_signature_free>>;
using WalkPtr = std::unique_ptr<git_revwalk, GitFree<git_revwalk_free>>;
using PatchPtr = std::unique_ptr<git_patch, GitFree<git_patch_free>>;

QString GitError(const QString& what)
{
    const git_error* e = git_error_last();
    if (!e || !e->message)
        return what;
    return what + QStringLiteral(": ") + QString::fromUtf8(e->message);
}

void Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The object's number without "#" and leading zeros; empty when obj is no
// object number (negative ones name no object the server keeps verbs on).
QString ObjectNumber(const QString& obj)
{
    if (obj.size() < 2 || obj[0] != u'#')
        return {};
    qsizetype first = 1;
    for (qsizetype i = 1; i < obj.size(); ++i)
        if (obj[i] < u'0' || obj[i] > u'9')
            return {};
    while (first + 1 < obj.size() && obj[first] == u'0')
        ++first;
    return obj.mid(first);
}

bool PlainNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

QString EscapedVerb(const QString& verb)
{
    static const char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = verb.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (PlainNameByte(c) && !(i == 0 && c == '-')) {
            out += c;
        } else {
            out += '%';
            out += digits[(uchar(c) >> 4) & 0xF];
            out += digits[uchar(c) & 0xF];
        }
    }
    // File names end at 255 bytes: a longer name keeps its start, readable,
    // and a hash of the whole keeps it apart from others with that start.
    constexpr qsizetype kLongest = 200;
    if (out.size() > kLongest) {
        qsizetype cut = 180;
        while (cut > 0 && (out[cut - 1] == '%' || (cut > 1 && out[cut - 2] == '%')))
            --cut; // never in the middle of an escape
        out.truncate(cut);
        out += '~';
        out += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
    }
    return QString::fromLatin1(out);
}

// "#97:failer" as commit messages name it: one line, whatever the name.
QString MessageName(const QString& number, const QString& verb)
{
    QString name = QLatin1Char('#') + number + QLatin1Char(':');
    for (const QChar c : verb) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            name += QStringLiteral("%%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0')).toUpper();
        else
            name += c;
    }
    return name;
}

QByteArray FileBytes(const QStringList& code)
{
    if (code.isEmpty())
        return {};
    return (code.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QStringList CodeOf(const char* data, qsizetype size)
{
    if (size == 0)
        return {};
    QString text = QString::fromUtf8(data, size);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

constexpr char kFetched[] = "fetched";
constexpr char kProgrammed[] = "programmed";
constexpr char kDumped[] = "dumped";
constexpr char kMirrored[] = "mirrored";

const char* KindWord(HistoryKind kind)
{
    switch (kind) {
    case HistoryKind::Programmed:
        return kProgrammed;
    case HistoryKind::Dumped:
        return kDumped;
    case HistoryKind::Mirrored:
        return kMirrored;
    case HistoryKind::Fetched:
        break;
    }
    return kFetched;
}

// A made-up sender: the name as Git can hold it, an address that is plainly
// no one's.
std::pair<QByteArray, QByteArray> Signer(const QString& author)
{
    QString name;
    for (const QChar c : author)
        name += (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'<' || c == u'>') ? QChar(u' ') : c;
    name = name.simplified();
    if (name.isEmpty())
        name = QStringLiteral("Tarnwick");
    QByteArray local;
    for (const char c : name.toUtf8())
        local += PlainNameByte(c) || c == '.' ? c : '_';
    while (local.startsWith('.'))
        local.remove(0, 1);
    while (local.endsWith('.'))
        local.chop(1);
    if (local.isEmpty())
        local = "player";
    return {name.toUtf8(), local + "@tarnwick.invalid"};
}

// Writes the file and says what the index keeps of it.
bool WriteWorkFile(const QString& path, const QByteArray& bytes, struct stat* st, QString* error)
{
    // Written over in place, then cut to length: ext4 writes a file truncated
    // to nothing back at once when it is closed, and a new file for each
    // verb keeps its inode allocator busy; either made a dump several times
    // slower. Git has the text, so a crash midway spoils nothing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    int err = fd < 0 ? errno : 0;
    for (qsizetype done = 0; err == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0 || errno != EINTR)
            err = n == 0 ? EIO : errno;
    }
    if (err == 0 && (::ftruncate(fd, off_t(bytes.size())) != 0 || (st && ::fstat(fd, st) != 0)))
        err = errno;
    if (fd >= 0 && ::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        Fail(error, QStringLiteral("Unable to write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return false;
    }
    return true;
}

// The object id of path in tree, or nothing when the tree has no such file.
std::optional<git_oid> FileIn(git_tree* tree, const QByteArray& path)
{
    if (!tree)
        return std::nullopt;
    git_tree_entry* raw = nullptr;
    if (git_tree_entry_bypath(&raw, tree, path.constData()) != 0)
        return std::nullopt;
    const TreeEntryPtr entry(raw);
    if (git_tree_entry_type(raw) != GIT_OBJECT_BLOB)
        return std::nullopt;
    return *git_tree_entry_id(raw);
}

// What a commit message says: its kind, and for "programmed" the verbs named.
HistoryKind KindOf(const QString& subject)
{
    if (subject.startsWith(QLatin1String(kProgrammed) + QLatin1Char(' ')))
        return HistoryKind::Programmed;
    if (subject.startsWith(QLatin1String(kDumped) + QLatin1Char(' ')))
        return HistoryKind::Dumped;
    if (subject.startsWith(QLatin1String(kMirrored) + QLatin1Char(' ')))
        return HistoryKind::Mirrored;
    return HistoryKind::Fetched;
}

bool NamesVerb(const QString& message, const QString& name)
{
    const QStringList lines = message.split(QLatin1Char('\n'));
    // One verb: the first line names it; several: the body has one a line.
    if (lines.size() > 2)
        return lines.mid(2).contains(name);
    return lines.value(0) == QLatin1String(kProgrammed) + QLatin1Char(' ') + name;
}

// Loose objects are a file each: reading a verb's versions opened thousands of
// them. Past this many, they go into a pack, as `git gc` would put them.
constexpr qsizetype kLooseBeforePacking = 500;
// Past this many packs, all of them become one.
constexpr qsizetype kMostPacks = 20;
constexpr std::chrono::milliseconds kQuietBeforePacking{1000};

struct LooseObject {
    git_oid id;
    QString file;
};

QList<LooseObject> LooseObjects(const QString& objectsDir)
{
    QList<LooseObject> out;
    const QDir objects(objectsDir);
    for (const QString& sub : objects.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (sub.size() != 2)
            continue;
        const QDir dir(objects.filePath(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            LooseObject o{{}, dir.filePath(name)};
            if (name.size() == GIT_OID_HEXSZ - 2 && git_oid_fromstr(&o.id, (sub + name).toLatin1().constData()) == 0)
                out.append(std::move(o));
        }
    }
    return out;
}

QString ObjectsDir(git_repository* repo)
{
    return QString::fromUtf8(git_repository_commondir(repo)) + QStringLiteral("objects");
}

// Git's own guess: one folder of the 256 counted.
qsizetype LooseGuess(const QString& objectsDir)
{
    return QDir(objectsDir + QStringLiteral("/17")).entryList(QDir::Files).size() * 256;
}

QStringList PackFiles(const QString& objectsDir)
{
    return QDir(objectsDir + QStringLiteral("/pack")).entryList({QStringLiteral("pack-*.pack")}, QDir::Files);
}

// A pack's progress: -1 stops it.
int Stopped(void* stop)
{
    return static_cast<const std::atomic<bool>*>(stop)->load() ? -1 : 0;
}

// Packs the loose objects, or with all every object into one pack; then
// removes what the new pack holds. False with libgit2's error left set, or
// when stop became true on the way (then nothing is removed).
bool Pack(git_repository* repo, const QString& objectsDir, bool all, const std::atomic<bool>& stop)
{
    const QList<LooseObject> loose = LooseObjects(objectsDir);
    const QStringList oldPacks = all ? PackFiles(objectsDir) : QStringList();
    std::vector<git_oid> ids;
    if (all) {
        git_odb* odb = nullptr;
        if (git_repository_odb(&odb, repo) < 0)
            return false;
        const int rc = git_odb_foreach(
            odb,
            [](const git_oid* id, void* payload) {
                static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
                return 0;
            },
            &ids);
        git_odb_free(odb);
        if (rc < 0)
            return false;
    } else {
        for (const LooseObject& o : loose)
            ids.push_back(o.id);
    }
    git_packbuilder* raw = nullptr;
    if (git_packbuilder_new(&raw, repo) < 0)
        return false;
    const std::unique_ptr<git_packbuilder, GitFree<git_packbuilder_free>> pb(raw);
    git_packbuilder_set_threads(raw, 1); // the GUI thread has the other CPU
    void* payload = const_cast<std::atomic<bool>*>(&stop);
    git_packbuilder_set_callbacks(
        raw, [](int, uint32_t, uint32_t, void* p) { return Stopped(p); }, payload);
    for (const git_oid& id : ids)
        if (stop || git_packbuilder_insert(raw, &id, nullptr) < 0)
            return false;
    if (git_packbuilder_write(
            raw, nullptr, 0, [](const git_indexer_progress*, void* p) { return Stopped(p); }, payload)
        < 0)
        return false;

    const QString kept = QStringLiteral("pack-%1.").arg(QString::fromLatin1(git_packbuilder_name(raw)));
    for (const LooseObject& o : loose)
        QFile::remove(o.file);
    for (const QString& pack : oldPacks) {
        if (pack.startsWith(kept))
            continue;
        const QString base = objectsDir + QStringLiteral("/pack/") + pack.chopped(5);
        if (QFileInfo::exists(base + QStringLiteral(".keep")))
            continue; // kept by hand: git leaves it alone too
        for (const char* ext : {".pack", ".idx", ".rev", ".bitmap"})
            QFile::remove(base + QLatin1String(ext));
    }
    const QDir objects(objectsDir);
    for (const QString& sub : objects.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sub.size() == 2)
            objects.rmdir(sub); // only the empty ones go
    return true;
}

} // namespace

struct VerbHistory::Job {
    HistoryKind kind;
    QList<VerbText> verbs;
    QString author;
    qint64 when;
    std::shared_ptr<const MirrorImage> mirror; // a crawl's, instead of verbs
};

struct VerbHistory::Worker {
    std::mutex mutex;
    std::condition_variable wake; // work arrived, or stop, or a hold ended
    std::condition_variable idle; // nothing waiting, nothing running
    std::deque<Job> pending;
    bool busy = false;            // a write or a pack runs
    bool stop = false;
    int holds = 0;                // callers that need the files to stay put
    bool packDue = false;
    std::atomic<bool> interrupt{false}; // a pack gives way
    std::thread thread;
    // The worker thread's own: no other thread touches these.
    RepoPtr repo;
    IndexPtr index;
    qsizetype loose = 0; // loose objects in the repository, about
};

VerbHistory::VerbHistory(const QString& repoDir, QObject* parent)
    : QObject(parent), m_worker(std::make_unique<Worker>()), m_dir(QDir::cleanPath(repoDir))
{
    InitGit();
    m_worker->thread = std::thread([this] { Run(); });
}

VerbHistory::~VerbHistory()
{
    Flush();
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stop = true;
    }
    m_worker->wake.notify_all();
    m_worker->thread.join();
}

QString VerbHistory::DirFor(const QString& server)
{
    QString name = QFileInfo(SessionFilePath(server)).fileName();
    if (name.endsWith(QLatin1String(".json")))
        name.chop(5);
    return AppDataFolder() + QStringLiteral("/history/") + name;
}

QString VerbHistory::PathOf(const QString& obj, const QString& verb)
{
    const QString number = ObjectNumber(obj);
    if (number.isEmpty() || verb.isEmpty())
        return {};
    return QStringLiteral("objects/") + number + QLatin1Char('/') + EscapedVerb(verb) + QStringLiteral(".moo");
}

QString VerbHistory::Dir() const
{
    return m_dir;
}

QString VerbHistory::LockPath() const
{
    return m_dir + QStringLiteral(".lock");
}

void VerbHistory::Record(HistoryKind kind, const QList<VerbText>& verbs, const QString& author, qint64 when)
{
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->pending.push_back(Job{kind, verbs, author, when, nullptr}); // shallow copies
        m_worker->interrupt = true;
    }
    m_worker->wake.notify_one();
}

void VerbHistory::RecordMirror(std::shared_ptr<const MirrorImage> image, const QString& author, qint64 when)
{
    if (!image)
        return;
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->pending.push_back(Job{HistoryKind::Mirrored, {}, author, when, std::move(image)});
        m_worker->interrupt = true;
    }
    m_worker->wake.notify_one();
}

void VerbHistory::Hold()
{
    std::unique_lock lock(m_worker->mutex);
    ++m_worker->holds;
    m_worker->interrupt = true;
    m_worker->idle.wait(lock, [this] { return m_worker->pending.empty() && !m_worker->busy; });
}

void VerbHistory::Release()
{
    {
        std::lock_guard lock(m_worker->mutex);
        --m_worker->holds;
    }
    m_worker->wake.notify_one();
}

void VerbHistory::Flush()
{
    Hold();
    Release();
}

void VerbHistory::Run()
{
#ifdef Q_OS_LINUX
    // Below the GUI thread: a big dump's commit never makes typing stutter.
    ::setpriority(PRIO_PROCESS, ::gettid(), 10);
#endif
    Worker& w = *m_worker;
    std::unique_lock lock(w.mutex);
    const auto packNow = [&] { return w.packDue && w.holds == 0; };
    for (;;) {
        w.wake.wait(lock, [&] { return w.stop || !w.pending.empty() || packNow(); });
        if (w.pending.empty() && !w.stop) {
            // Packing waits for a quiet moment and gives way to the next write.
            if (w.wake.wait_for(lock, kQuietBeforePacking, [&] { return w.stop || !w.pending.empty() || !packNow(); }))
                continue;
            w.busy = true;
            w.interrupt = false;
            lock.unlock();
            const bool finished = PackLoose();
            lock.lock();
            w.busy = false;
            if (finished)
                w.packDue = false;
            w.idle.notify_all();
            continue;
        }
        if (w.pending.empty())
            break; // stop, with nothing left
        Job job = std::move(w.pending.front());
        w.pending.pop_front();
        w.busy = true;
        lock.unlock();

        Write(job);
        job = {}; // its texts are released here, not under the lock
        const bool due = w.loose >= kLooseBeforePacking;

        lock.lock();
        w.busy = false;
        w.packDue = w.packDue || due;
        if (w.pending.empty())
            w.idle.notify_all();
    }
    lock.unlock();
    w.index.reset();
    w.repo.reset();
}

bool VerbHistory::PackLoose()
{
    Worker& w = *m_worker;
    if (!w.repo)
        return true; // reopened at the next write, and counted again there
    // Not while another process commits or packs: try again when it is quiet.
    FileLock lock;
    if (lock.Lock(LockPath(), false) != FileLock::Result::Locked)
        return false;
    const QString objects = ObjectsDir(w.repo.get());
    w.loose = LooseObjects(objects).size();
    if (w.loose < kLooseBeforePacking)
        return true;
    const bool all = PackFiles(objects).size() >= kMostPacks;
    if (!Pack(w.repo.get(), objects, all, w.interrupt)) {
        if (w.interrupt)
            return false; // tried again when it is quiet
        const QString error = GitError(QStringLiteral("Unable to pack the verb history %1").arg(m_dir));
        w.loose = 0; // not again before as many new objects
        w.index.reset();
        w.repo.reset();
        emit WriteFailed(error);
        return true;
    }
    w.loose = 0;
    if (all) {
        // Its packs are gone: the handle starts afresh rather than look there.
        w.index.reset();
        w.repo.reset();
    }
    return true;
}

void VerbHistory::Write(Job& job)
{
    struct Entry {
        QString path;
        QString number; // the object's
        QString name;
        QByteArray bytes;
        git_oid id;
    };
    QList<Entry> entries;
    QHash<QString, qsizetype> seen;
    for (const VerbText& v : std::as_const(job.verbs)) {
        const QString path = PathOf(v.obj, v.verb);
        if (path.isEmpty())
            continue;
        const QString number = ObjectNumber(v.obj);
        Entry e{path, number, MessageName(number, v.verb), FileBytes(v.code), {}};
        const auto it = seen.constFind(path);
        if (it != seen.constEnd()) {
            entries[*it] = std::move(e); // the later text of a verb named twice
        } else {
            seen.insert(path, entries.size());
            entries.append(std::move(e));
        }
    }
    const MirrorImage* mirror = job.mirror.get();
    QSet<qint64> unlisted;  // mirror: objects whose verbs were not all named
    qsizetype unreadable = 0;
    if (mirror) {
        for (const MirrorObject& o : mirror->objects) {
            const QString obj = QLatin1Char('#') + QString::number(o.number);
            const QString number = ObjectNumber(obj);
            if (number.isEmpty())
                continue;
            seen.insert(MirrorFiles::ObjectPath(o.number), entries.size());
            entries.append(Entry{MirrorFiles::ObjectPath(o.number), number, obj + QStringLiteral(" (object)"),
                                 MirrorFiles::ObjectJson(o), {}});
            if (!o.verbsListed)
                unlisted.insert(o.number);
            for (const MirrorVerb& v : o.verbs) {
                const QString file = o.FileNameOf(v.index);
                const QString path = PathOf(obj, file);
                if (!v.readable)
                    ++unreadable;
                if (path.isEmpty() || seen.contains(path))
                    continue;
                seen.insert(path, entries.size());
                if (!v.readable)
                    continue; // its file, if any, stays as it was
                entries.append(Entry{path, number, MessageName(number, file), FileBytes(v.code), {}});
            }
        }
    }
    if (entries.isEmpty() && !mirror)
        return;

    Worker& w = *m_worker;
    QStringList written; // work tree files put back if the commit fails
    TreePtr headTree;
    const auto failed = [&](const QString& error) {
        // Put the work tree back as the last commit has it, so `git status`
        // stays clean, and start afresh with the next write.
        for (const QString& path : std::as_const(written)) {
            const QString file = m_dir + QLatin1Char('/') + path;
            const std::optional<git_oid> old = FileIn(headTree.get(), path.toUtf8());
            if (!old) {
                QFile::remove(file);
                continue;
            }
            git_blob* raw = nullptr;
            if (!w.repo || git_blob_lookup(&raw, w.repo.get(), &*old) != 0)
                continue; // unreadable too: nothing better to put there
            const BlobPtr blob(raw);
            WriteWorkFile(file, QByteArray(static_cast<const char*>(git_blob_rawcontent(raw)),
                                           qsizetype(git_blob_rawsize(raw))),
                          nullptr, nullptr);
        }
        headTree.reset();
        w.index.reset();
        w.repo.reset();
        emit WriteFailed(error);
    };

    QString reason;
    if (!SafeWrite::MakeUserFolder(m_dir, &reason))
        return failed(QStringLiteral("Unable to create the verb history %1 (%2)").arg(m_dir, reason));
    // Another window on this server may write the same repository: one commit
    // at a time, each from the index and HEAD as they are on disk now.
    FileLock lock;
    if (lock.Lock(LockPath(), true, &reason) != FileLock::Result::Locked)
        return failed(QStringLiteral("Unable to record in the verb history %1 (%2)").arg(m_dir, reason));

    if (!w.repo) {
        const QByteArray dir = QFile::encodeName(m_dir);
        git_repository* raw = nullptr;
        // No search upwards: a history folder inside someone's work tree must
        // not commit into that repository.
        int rc = git_repository_open_ext(&raw, dir.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
        if (rc == GIT_ENOTFOUND) {
            git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
            opts.initial_head = "main";
            rc = git_repository_init_ext(&raw, dir.constData(), &opts);
        }
        if (rc < 0)
            return failed(GitError(QStringLiteral("Unable to open the verb history in %1").arg(m_dir)));
        w.repo.reset(raw);
        if (git_repository_is_bare(raw))
            return failed(QStringLiteral("The verb history in %1 is a bare repository").arg(m_dir));
        git_index* index = nullptr;
        if (git_repository_index(&index, raw) < 0)
            return failed(GitError(QStringLiteral("Unable to read the index of %1").arg(m_dir)));
        w.index.reset(index);
        w.loose = LooseGuess(ObjectsDir(raw));
    }
    git_repository* repo = w.repo.get();
    git_index* index = w.index.get();
    const QString context = QStringLiteral("Unable to record in the verb history %1").arg(m_dir);

    CommitPtr head;
    git_oid headId;
    const int headRc = git_reference_name_to_id(&headId, repo, "HEAD");
    if (headRc == 0) {
        git_commit* c = nullptr;
        git_tree* t = nullptr;
        if (git_commit_lookup(&c, repo, &headId) < 0)
            return failed(GitError(context));
        head.reset(c);
        if (git_commit_tree(&t, c) < 0)
            return failed(GitError(context));
        headTree.reset(t);
    } else if (headRc != GIT_ENOTFOUND && headRc != GIT_EUNBORNBRANCH) {
        return failed(GitError(context));
    }
    // The index as it is on disk now: another process may have committed
    // since (it is read again only when its file changed).
    if (git_index_read(index, 0) < 0)
        return failed(GitError(context));
    // An index left behind the last commit (its write failed, or someone
    // staged by hand) would undo that commit in the next one.
    if (headTree) {
        git_oid indexTree;
        if (git_index_write_tree(&indexTree, index) < 0)
            return failed(GitError(context));
        if (!git_oid_equal(&indexTree, git_tree_id(headTree.get())) && git_index_read_tree(index, headTree.get()) < 0)
            return failed(GitError(context));
    } else if (git_index_clear(index) < 0) {
        return failed(GitError(context));
    }

    QStringList changed;
    if (mirror && headTree) {
        // What the crawl found gone: objects of its range no longer valid, and
        // files no verb of a fully listed object goes by now.
        QStringList gone;
        git_tree_entry* rawObjects = nullptr;
        if (git_tree_entry_bypath(&rawObjects, headTree.get(), "objects") == 0) {
            const TreeEntryPtr objectsEntry(rawObjects);
            git_tree* rawTree = nullptr;
            if (git_tree_entry_type(rawObjects) == GIT_OBJECT_TREE
                && git_tree_lookup(&rawTree, repo, git_tree_entry_id(rawObjects)) == 0) {
                const TreePtr objectsTree(rawTree);
                for (size_t k = 0; k < git_tree_entrycount(rawTree); ++k) {
                    const git_tree_entry* folder = git_tree_entry_byindex(rawTree, k);
                    const QString name = QString::fromUtf8(git_tree_entry_name(folder));
                    const QString number = ObjectNumber(QLatin1Char('#') + name);
                    if (number != name || git_tree_entry_type(folder) != GIT_OBJECT_TREE)
                        continue;
                    const qint64 n = name.toLongLong();
                    const bool present = mirror->objects.contains(n);
                    if ((!present && (n < mirror->first || n > mirror->last)) || unlisted.contains(n))
                        continue;
                    git_tree* rawFiles = nullptr;
                    if (git_tree_lookup(&rawFiles, repo, git_tree_entry_id(folder)) < 0)
                        return failed(GitError(context));
                    const TreePtr files(rawFiles);
                    for (size_t f = 0; f < git_tree_entrycount(rawFiles); ++f) {
                        const git_tree_entry* file = git_tree_entry_byindex(rawFiles, f);
                        if (git_tree_entry_type(file) != GIT_OBJECT_BLOB)
                            continue;
                        const QString path = QStringLiteral("objects/") + name + QLatin1Char('/')
                            + QString::fromUtf8(git_tree_entry_name(file));
                        if (!present || !seen.contains(path))
                            gone << path;
                    }
                }
            }
        }
        for (const QString& path : std::as_const(gone)) {
            written.append(path);
            const QString file = m_dir + QLatin1Char('/') + path;
            QFile::remove(file);
            QDir().rmdir(QFileInfo(file).absolutePath()); // only when nothing is left in it
            if (git_index_remove_bypath(index, path.toUtf8().constData()) < 0)
                return failed(GitError(context));
            changed.append(path + QStringLiteral(" (gone)"));
        }
    }
    for (Entry& e : entries) {
        if (git_odb_hash(&e.id, e.bytes.constData(), size_t(e.bytes.size()), GIT_OBJECT_BLOB) < 0)
            return failed(GitError(context));
        const std::optional<git_oid> old = FileIn(headTree.get(), e.path.toUtf8());
        if (old && git_oid_equal(&*old, &e.id))
            continue;
        changed.append(e.name);
        const QString file = m_dir + QLatin1Char('/') + e.path;
        QString error;
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return failed(QStringLiteral("Unable to create a folder for %1").arg(file));
        written.append(e.path);
        struct stat st {};
        if (!WriteWorkFile(file, e.bytes, &st, &error))
            return failed(error);
        // From the bytes, not the file: no filter (a user's core.autocrlf, say)
        // may change what was fetched, and no attribute files are looked for.
        // The file's stat data lets `git status` see it unchanged.
        const QByteArray path = e.path.toUtf8();
        git_index_entry entry{};
        entry.ctime.seconds = int32_t(st.st_ctim.tv_sec);
        entry.ctime.nanoseconds = uint32_t(st.st_ctim.tv_nsec);
        entry.mtime.seconds = int32_t(st.st_mtim.tv_sec);
        entry.mtime.nanoseconds = uint32_t(st.st_mtim.tv_nsec);
        entry.dev = uint32_t(st.st_dev);
        entry.ino = uint32_t(st.st_ino);
        entry.mode = GIT_FILEMODE_BLOB;
        entry.uid = uint32_t(st.st_uid);
        entry.gid = uint32_t(st.st_gid);
        entry.path = path.constData();
        if (git_index_add_from_buffer(index, &entry, e.bytes.constData(), size_t(e.bytes.size())) < 0)
            return failed(GitError(context));
    }
    if (changed.isEmpty() && job.kind != HistoryKind::Programmed) {
        if (mirror)
            emit MirrorWritten(0);
        return;
    }

    QStringList named;
    if (job.kind == HistoryKind::Fetched)
        named = changed;
    else
        for (const Entry& e : std::as_const(entries))
            named.append(e.name);
    QString message = QLatin1String(KindWord(job.kind)) + QLatin1Char(' ');
    if (mirror) {
        message += QStringLiteral("#%1..#%2: %3 objects, %4 verbs")
                       .arg(mirror->first)
                       .arg(mirror->last)
                       .arg(mirror->objects.size())
                       .arg(mirror->VerbCount());
        if (unreadable)
            message += QStringLiteral(" (%1 not readable)").arg(unreadable);
        message += QStringLiteral("\n\n") + changed.join(QLatin1Char('\n')) + QLatin1Char('\n');
    } else if (job.kind == HistoryKind::Dumped) {
        const qsizetype n = entries.size();
        message += QStringLiteral("#%1 (%2 %3)\n").arg(entries.first().number).arg(n).arg(n == 1 ? u"verb" : u"verbs");
    } else {
        constexpr qsizetype kOnFirstLine = 10; // more would make `git log --oneline` unreadable
        message += named.mid(0, kOnFirstLine).join(QStringLiteral(", "));
        if (named.size() > kOnFirstLine)
            message += QStringLiteral(", and %1 more").arg(named.size() - kOnFirstLine);
        message += QLatin1Char('\n');
        if (named.size() > 1)
            message += QLatin1Char('\n') + named.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    git_oid treeId;
    git_tree* rawTree = nullptr;
    if (git_index_write_tree(&treeId, index) < 0 || git_tree_lookup(&rawTree, repo, &treeId) < 0)
        return failed(GitError(context));
    const TreePtr tree(rawTree);

    const auto [name, email] = Signer(job.author);
    git_signature* rawSig = nullptr;
    if (git_signature_new(&rawSig, name.constData(), email.constData(), git_time_t(job.when), 0) < 0)
        return failed(GitError(context));
    const SignaturePtr sig(rawSig);

    const git_commit* parents[] = {head.get()};
    git_oid commitId;
    if (git_commit_create(&commitId, repo, "HEAD", sig.get(), sig.get(), nullptr, message.toUtf8().constData(),
                          tree.get(), head ? 1 : 0, parents)
        < 0)
        return failed(GitError(context));
    written.clear(); // committed: the work tree is right whatever follows
    if (git_index_write(index) < 0)
        return failed(GitError(context));

    w.loose += changed.size() + 4; // the blobs, three trees and the commit
    if (mirror) {
        w.loose += changed.size(); // an object's folder tree for each file, at most
        emit MirrorWritten(int(changed.size()));
    }
}

QList<HistoryVersion> VerbHistory::Versions(const QString& obj, const QString& verb, QString* error)
{
    // No pack may move objects away while they are read.
    Hold();
    struct Released {
        VerbHistory* h;
        ~Released() { h->Release(); }
    } released{this};
    const QString path = PathOf(obj, verb);
    if (path.isEmpty()) {
        Fail(error, QStringLiteral("%1:%2 is no verb of an object number").arg(obj, verb));
        return {};
    }
    if (!QFileInfo::exists(m_dir + QStringLiteral("/.git")))
        return {}; // nothing written yet

    const QString context = QStringLiteral("Unable to read the verb history %1").arg(m_dir);
    git_repository* rawRepo = nullptr;
    if (git_repository_open_ext(&rawRepo, QFile::encodeName(m_dir).constData(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                nullptr)
        < 0) {
        Fail(error, GitError(context));
        return {};
    }
    const RepoPtr repo(rawRepo);
    git_oid headId;
    const int headRc = git_reference_name_to_id(&headId, rawRepo, "HEAD");
    if (headRc == GIT_ENOTFOUND || headRc == GIT_EUNBORNBRANCH)
        return {};
    git_revwalk* rawWalk = nullptr;
    if (headRc < 0 || git_revwalk_new(&rawWalk, rawRepo) < 0) {
        Fail(error, GitError(context));
        return {};
    }
    const WalkPtr walk(rawWalk);
    if (git_revwalk_simplify_first_parent(rawWalk) < 0 || git_revwalk_push(rawWalk, &headId) < 0) {
        Fail(error, GitError(context));
        return {};
    }

    const QList<QByteArray> parts = path.toUtf8().split('/');
    const QString name = MessageName(ObjectNumber(obj), verb);
    // The ids along the verb's path: root tree, "objects", the object's
    // folder, the file; zero from where the path ends. A commit shares most of
    // them with its child, and only the differing trees are read.
    using Chain = std::array<git_oid, 4>;
    const auto chainOf = [&](git_commit* c, const Chain* child, Chain& out) -> bool {
        out = {};
        out[0] = *git_commit_tree_id(c);
        for (qsizetype k = 0; k < parts.size(); ++k) {
            if (git_oid_is_zero(&out[k]))
                return true;
            if (child && git_oid_equal(&out[k], &(*child)[k])) {
                for (size_t j = size_t(k) + 1; j < out.size(); ++j)
                    out[j] = (*child)[j];
                return true;
            }
            git_tree* raw = nullptr;
            if (git_tree_lookup(&raw, rawRepo, &out[k]) < 0)
                return false;
            const TreePtr tree(raw);
            const git_tree_entry* e = git_tree_entry_byname(raw, parts[k].constData());
            const git_object_t type = k + 1 < parts.size() ? GIT_OBJECT_TREE : GIT_OBJECT_BLOB;
            if (e && git_tree_entry_type(e) == type)
                out[k + 1] = *git_tree_entry_id(e);
        }
        return true;
    };

    QList<HistoryVersion> versions;
    const auto consider = [&](git_commit* c, const git_oid& file, const git_oid* parentFile) -> bool {
        if (git_oid_is_zero(&file))
            return true; // not there (or removed by hand): no code to show
        const QString message = QString::fromUtf8(git_commit_message(c));
        const HistoryKind kind = KindOf(message);
        const bool differs = !parentFile || !git_oid_equal(&file, parentFile);
        if (!differs && !(kind == HistoryKind::Programmed && NamesVerb(message, name)))
            return true;
        git_blob* raw = nullptr;
        if (git_blob_lookup(&raw, rawRepo, &file) < 0)
            return false;
        const BlobPtr blob(raw);
        HistoryVersion v;
        v.commit = QString::fromLatin1(git_oid_tostr_s(git_commit_id(c)));
        const git_signature* author = git_commit_author(c);
        v.time = qint64(author->when.time);
        v.kind = kind;
        v.author = QString::fromUtf8(author->name);
        v.code = CodeOf(static_cast<const char*>(git_blob_rawcontent(raw)), qsizetype(git_blob_rawsize(raw)));
        versions.append(std::move(v));
        return true;
    };

    // Each commit is judged once its first parent is known: the next one walked.
    CommitPtr child;
    Chain childChain{};
    git_oid id;
    int rc = 0;
    while ((rc = git_revwalk_next(&id, rawWalk)) == 0) {
        git_commit* raw = nullptr;
        Chain chain{};
        if (git_commit_lookup(&raw, rawRepo, &id) < 0) {
            Fail(error, GitError(context));
            return {};
        }
        CommitPtr commit(raw);
        if (!chainOf(raw, child ? &childChain : nullptr, chain)
            || (child && !consider(child.get(), childChain[3], &chain[3]))) {
            Fail(error, GitError(context));
            return {};
        }
        child = std::move(commit);
        childChain = chain;
    }
    if (rc != GIT_ITEROVER || (child && !consider(child.get(), childChain[3], nullptr))) {
        Fail(error, GitError(context));
        return {};
    }
    return versions;
}

MirrorImage VerbHistory::ReadMirror(QString* error)
{
    Hold();
    struct Released {
        VerbHistory* h;
        ~Released() { h->Release(); }
    } released{this};
    MirrorImage image;
    if (!QFileInfo::exists(m_dir + QStringLiteral("/.git")))
        return image;
    const QString context = QStringLiteral("Unable to read the mirror in %1").arg(m_dir);
    git_repository* rawRepo = nullptr;
    if (git_repository_open_ext(&rawRepo, QFile::encodeName(m_dir).constData(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                nullptr)
        < 0) {
        Fail(error, GitError(context));
        return image;
    }
    const RepoPtr repo(rawRepo);
    git_oid headId;
    const int headRc = git_reference_name_to_id(&headId, rawRepo, "HEAD");
    if (headRc == GIT_ENOTFOUND || headRc == GIT_EUNBORNBRANCH)
        return image;
    git_commit* rawCommit = nullptr;
    git_tree* rawRoot = nullptr;
    if (headRc < 0 || git_commit_lookup(&rawCommit, rawRepo, &headId) < 0) {
        Fail(error, GitError(context));
        return image;
    }
    const CommitPtr head(rawCommit);
    if (git_commit_tree(&rawRoot, rawCommit) < 0) {
        Fail(error, GitError(context));
        return image;
    }
    const TreePtr root(rawRoot);
    const git_tree_entry* objects = git_tree_entry_byname(rawRoot, "objects");
    git_tree* rawObjects = nullptr;
    if (!objects || git_tree_entry_type(objects) != GIT_OBJECT_TREE)
        return image;
    if (git_tree_lookup(&rawObjects, rawRepo, git_tree_entry_id(objects)) < 0) {
        Fail(error, GitError(context));
        return image;
    }
    const TreePtr objectsTree(rawObjects);
    const auto blobText = [&](git_tree* tree, const char* name, QByteArray& out) {
        const git_tree_entry* e = git_tree_entry_byname(tree, name);
        git_blob* raw = nullptr;
        if (!e || git_tree_entry_type(e) != GIT_OBJECT_BLOB || git_blob_lookup(&raw, rawRepo, git_tree_entry_id(e)) < 0)
            return false;
        const BlobPtr blob(raw);
        out = QByteArray(static_cast<const char*>(git_blob_rawcontent(raw)), qsizetype(git_blob_rawsize(raw)));
        return true;
    };
    bool first = true;
    for (size_t k = 0; k < git_tree_entrycount(rawObjects); ++k) {
        const git_tree_entry* folder = git_tree_entry_byindex(rawObjects, k);
        const QString name = QString::fromUtf8(git_tree_entry_name(folder));
        if (git_tree_entry_type(folder) != GIT_OBJECT_TREE || ObjectNumber(QLatin1Char('#') + name) != name)
            continue;
        git_tree* rawFiles = nullptr;
        if (git_tree_lookup(&rawFiles, rawRepo, git_tree_entry_id(folder)) < 0) {
            Fail(error, GitError(context));
            return {};
        }
        const TreePtr files(rawFiles);
        QByteArray json;
        if (!blobText(rawFiles, "object.json", json))
            continue; // verbs fetched one by one, never mirrored
        const qint64 number = name.toLongLong();
        QStringList verbFiles;
        std::optional<MirrorObject> o = MirrorFiles::ReadObjectJson(number, json, &verbFiles);
        if (!o) {
            Fail(error, QStringLiteral("%1: objects/%2/object.json is not readable").arg(context, name));
            continue;
        }
        qsizetype f = 0;
        for (MirrorVerb& v : o->verbs) {
            if (!v.readable)
                continue;
            const QString path = PathOf(QLatin1Char('#') + name, verbFiles.value(f++));
            QByteArray code;
            if (path.isEmpty() || !blobText(rawFiles, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8().constData(), code)) {
                v.readable = false; // its file went missing: read it again
                v.error = QStringLiteral("E_VERBNF");
                continue;
            }
            v.code = CodeOf(code.constData(), code.size());
        }
        image.first = first ? number : std::min(image.first, number);
        image.last = first ? number : std::max(image.last, number);
        first = false;
        image.objects.insert(number, std::move(*o));
    }
    return image;
}

namespace GitText {

QString Diff(const QString& oldText, const QString& newText, const QString& oldLabel, const QString& newLabel)
{
    InitGit();
    const QByteArray a = oldText.toUtf8(), b = newText.toUtf8();
    const QByteArray aName = oldLabel.toUtf8(), bName = newLabel.toUtf8();
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.context_lines = 3;
    opts.flags |= GIT_DIFF_FORCE_TEXT; // a NUL in a string is still code, not a binary file
    git_patch* raw = nullptr;
    if (git_patch_from_buffers(&raw, a.constData(), size_t(a.size()), aName.constData(), b.constData(),
                               size_t(b.size()), bName.constData(), &opts)
        < 0)
        return {};
    const PatchPtr patch(raw);
    if (git_patch_num_hunks(raw) == 0)
        return {};
    git_buf buf = GIT_BUF_INIT;
    if (git_patch_to_buf(&buf, raw) < 0)
        return {};
    const QString text = QString::fromUtf8(buf.ptr, qsizetype(buf.size));
    git_buf_dispose(&buf);
    return text;
}

MergeResult Merge(const QString& base, const QString& ours, const QString& theirs, const QString& oursLabel,
                  const QString& theirsLabel)
{
    InitGit();
    const QByteArray texts[] = {base.toUtf8(), ours.toUtf8(), theirs.toUtf8()};
    git_merge_file_input inputs[3];
    for (int i = 0; i < 3; ++i) {
        git_merge_file_input_init(&inputs[i], GIT_MERGE_FILE_INPUT_VERSION);
        inputs[i].ptr = texts[i].constData();
        inputs[i].size = size_t(texts[i].size());
    }
    const QByteArray ourName = oursLabel.toUtf8(), theirName = theirsLabel.toUtf8();
    git_merge_file_options opts;
    git_merge_file_options_init(&opts, GIT_MERGE_FILE_OPTIONS_VERSION);
    opts.our_label = ourName.constData();
    opts.their_label = theirName.constData();
    git_merge_file_result result{};
    if (git_merge_file(&result, &inputs[0], &inputs[1], &inputs[2], &opts) < 0)
        return {QString(), true}; // nothing merged: not to be taken as a clean result
    MergeResult out{QString::fromUtf8(result.ptr, qsizetype(result.len)), !result.automergeable};
    git_merge_file_result_free(&result);
    return out;
}

} // namespace GitText

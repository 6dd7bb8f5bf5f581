// The verb history: one file per verb that no name can lead astray, a commit
// only when something happened, versions read back exactly, a repository the
// git command reads like any other, writes that survive failures and a quick
// close; and the diffs and merges done by libgit2.
#include "ScopedEnv.h"
#include "SessionStore.h"
#include "VerbHistory.h"
#include "tarnwickUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <git2.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <QMap>

#include "QStringPrint.h"
// Google Test prints a failing QStringList through this overload as "{a, b}", with each item
// printed by the QString overload.
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) {
        // A separator goes before every item except the first, so an empty list prints as "{}".
        if (i)
            *os << ", ";
        PrintTo(l[i], os);
    }
    *os << '}';
}

namespace {

// The object number that most cases below write under; its files land in objects/97/.
const QString k97 = QStringLiteral("#97");

// Builds a VerbText from its three members in aggregate order: object, verb name, lines of code.
VerbText Verb(const QString& obj, const QString& verb, const QStringList& code)
{
    return VerbText{obj, verb, code};
}

// The repository as libgit2 sees it, apart from the code under test.
class Repo {
public:
    // git_libgit2_init and git_libgit2_shutdown are counted by libgit2, so each Repo pairs one of
    // each and may live beside the code under test. A failed open is reported with the folder but
    // does not stop the test.
    explicit Repo(const QString& dir)
    {
        git_libgit2_init();
        EXPECT_EQ(git_repository_open(&m_repo, QFile::encodeName(dir).constData()), 0) << dir.toStdString();
    }
    ~Repo()
    {
        git_repository_free(m_repo);
        git_libgit2_shutdown();
    }
    // Copying is refused because the destructor frees the handle and shuts libgit2 down once; a
    // copy would do both twice.
    Repo(const Repo&) = delete;
    Repo& operator=(const Repo&) = delete;

    // Commit messages on the first-parent line, newest first.
    QStringList Messages() const
    {
        QStringList out;
        // The callback appends each message whole, trailer newline included, so callers compare
        // exact text such as "fetched #97:a, #98:b\n\n#97:a\n#98:b\n".
        ForEachCommit([&](git_commit* c) { out << QString::fromUtf8(git_commit_message(c)); });
        return out;
    }
    // The subject is the message up to its first newline, the same text "git log --oneline" shows
    // after the hash.
    QStringList Subjects() const
    {
        QStringList out;
        for (const QString& m : Messages())
            out << m.section(QLatin1Char('\n'), 0, 0);
        return out;
    }
    // Files the n-th newest commit changed against its parent.
    QStringList Changed(int n) const
    {
        QStringList out;
        int i = 0;
        // The walk always runs to the root; the counter only picks which commit is examined, so n
        // = 0 is HEAD, and an n beyond the history leaves the list empty.
        ForEachCommit([&](git_commit* c) {
            if (i++ != n)
                return;
            git_tree* tree = nullptr;
            git_tree* parentTree = nullptr;
            git_commit* parent = nullptr;
            EXPECT_EQ(git_commit_tree(&tree, c), 0);
            // A root commit has no parent, so parentTree stays null and libgit2 diffs against an
            // empty tree; every file of the first commit then counts as changed.
            if (git_commit_parentcount(c) > 0) {
                EXPECT_EQ(git_commit_parent(&parent, c, 0), 0);
                EXPECT_EQ(git_commit_tree(&parentTree, parent), 0);
            }
            git_diff* diff = nullptr;
            EXPECT_EQ(git_diff_tree_to_tree(&diff, m_repo, parentTree, tree, nullptr), 0);
            // Each delta gives one path, taken from the new side of the change.
            for (size_t d = 0; d < git_diff_num_deltas(diff); ++d)
                out << QString::fromUtf8(git_diff_get_delta(diff, d)->new_file.path);
            git_diff_free(diff);
            git_tree_free(parentTree);
            git_commit_free(parent);
            git_tree_free(tree);
        });
        // Sorting makes the result independent of libgit2's delta order, so tests can compare
        // against a sorted literal.
        out.sort();
        return out;
    }
    // The author line of the newest commit: "name <address> time".
    QString HeadAuthor() const
    {
        QString out;
        int i = 0;
        ForEachCommit([&](git_commit* c) {
            if (i++ == 0) {
                const git_signature* a = git_commit_author(c);
                const git_signature* m = git_commit_committer(c);
                out = QStringLiteral("%1 <%2> %3 %4").arg(QString::fromUtf8(a->name), QString::fromUtf8(a->email))
                          .arg(a->when.time).arg(a->when.offset);
                EXPECT_STREQ(a->name, m->name);
                EXPECT_STREQ(a->email, m->email);
                EXPECT_EQ(a->when.time, m->when.time);
            }
        });
        return out;
    }

private:
    // Walks the first-parent line from HEAD, newest first. A repository without commits makes
    // git_revwalk_push_head fail, so f is never called and the lists above come out empty. Each
    // commit is freed right after f returns, so f must not keep the pointer. ASSERT_EQ here only
    // leaves this function.
    template <typename F>
    void ForEachCommit(F f) const
    {
        git_revwalk* walk = nullptr;
        ASSERT_EQ(git_revwalk_new(&walk, m_repo), 0);
        // With first-parent simplification, only the first parent of a merge is followed, which is
        // the line Messages and Changed describe.
        git_revwalk_simplify_first_parent(walk);
        if (git_revwalk_push_head(walk) == 0) {
            git_oid id;
            while (git_revwalk_next(&id, walk) == 0) {
                git_commit* c = nullptr;
                ASSERT_EQ(git_commit_lookup(&c, m_repo, &id), 0);
                f(c);
                git_commit_free(c);
            }
        }
        git_revwalk_free(walk);
    }
    git_repository* m_repo = nullptr;
};

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // An unreadable or absent file gives the marker "(missing)" rather than empty bytes, so an
    // empty work file ("") stays distinct from one that was never written.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

mode_t Mode(const QString& path)
{
    struct stat st {};
    // Masking with 07777 keeps the permission bits with setuid, setgid and sticky and drops the
    // file type. A failed stat gives 0, which never equals an expected mode such as 0700.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Failures reported, collected from the worker's thread.
struct Failures {
    explicit Failures(VerbHistory& h)
    {
        // The direct connection runs the lambda in the emitting thread, which may be the worker's,
        // so every access to errors goes through the mutex. Using the history as context object
        // ties the connection to its lifetime.
        QObject::connect(&h, &VerbHistory::WriteFailed, &h,
                         [this](const QString& e) {
                             QMutexLocker lock(&mutex);
                             errors << e;
                         },
                         Qt::DirectConnection);
    }
    // Hands back the errors gathered so far and leaves the list empty, so each check sees only the
    // failures since the previous call.
    QStringList Taken()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(errors, {});
    }
    QMutex mutex;
    QStringList errors;
};

TEST(VerbHistoryPath, NamesStayInTheirObjectsFolder)
{
    // 300 ASCII characters is more than a 255-byte file name can hold, which forces the cutting
    // rule checked at the end.
    const QString longName(300, QLatin1Char('x'));
    struct Case {
        QString obj, verb, path;
    } cases[] = {
        {k97, QStringLiteral("failer"), QStringLiteral("objects/97/failer.moo")},
        {QStringLiteral("#0"), QStringLiteral("Do_it-2"), QStringLiteral("objects/0/Do_it-2.moo")},
        {QStringLiteral("#0097"), QStringLiteral("x"), QStringLiteral("objects/97/x.moo")},
        {QStringLiteral("#000"), QStringLiteral("x"), QStringLiteral("objects/0/x.moo")},
        {k97, QStringLiteral("l*ook"), QStringLiteral("objects/97/l%2Aook.moo")},
        {k97, QStringLiteral("a/b"), QStringLiteral("objects/97/a%2Fb.moo")},
        {k97, QStringLiteral("."), QStringLiteral("objects/97/%2E.moo")},
        {k97, QStringLiteral(".."), QStringLiteral("objects/97/%2E%2E.moo")},
        {k97, QStringLiteral("../../x"), QStringLiteral("objects/97/%2E%2E%2F%2E%2E%2Fx.moo")},
        {k97, QStringLiteral("-rf"), QStringLiteral("objects/97/%2Drf.moo")},
        {k97, QStringLiteral("a-b-"), QStringLiteral("objects/97/a-b-.moo")},
        {k97, QStringLiteral("x:y"), QStringLiteral("objects/97/x%3Ay.moo")},
        {k97, QStringLiteral("tab\there\n"), QStringLiteral("objects/97/tab%09here%0A.moo")},
        {k97, QStringLiteral("two words"), QStringLiteral("objects/97/two%20words.moo")},
        {k97, QStringLiteral("100%"), QStringLiteral("objects/97/100%25.moo")},
        {k97, QStringLiteral("%2A"), QStringLiteral("objects/97/%252A.moo")},
        {k97, QString::fromUtf8("caf\u00e9"), QStringLiteral("objects/97/caf%C3%A9.moo")},
        {k97, QString::fromUtf8("\U0001F600"), QStringLiteral("objects/97/%F0%9F%98%80.moo")},
        {k97, QStringLiteral("a\\b~"), QStringLiteral("objects/97/a%5Cb%7E.moo")},
    };
    // The rules the table shows: leading zeros of the object number go, so "#0097" gives folder 97
    // and "#000" gives 0. ASCII letters, digits and underscores stay. A hyphen stays unless it
    // comes first. Everything else, including '.', '%' and '~', becomes %XX per UTF-8 byte in
    // upper-case hex. Escaping '%' keeps "%2A" apart from "*", and escaping '.' keeps ".." and
    // "../../x" inside objects/97.
    for (const Case& c : cases)
        EXPECT_EQ(VerbHistory::PathOf(c.obj, c.verb), c.path) << c.obj.toStdString() << ":" << c.verb.toStdString();

    // An object must be '#' followed only by ASCII decimal digits: no sign, spaces, letters,
    // decimal point, other prefix or non-ASCII digit. Anything else, and an empty verb name, gives
    // an empty path, which the recording cases below treat as "leave this verb out".
    const QString refused[] = {QStringLiteral("#-1"), QStringLiteral("97"), QStringLiteral("#"), QString(),
                               QStringLiteral("#9a"), QStringLiteral("#97 "), QStringLiteral(" #97"),
                               QStringLiteral("#+5"), QStringLiteral("$thing"), QStringLiteral("#1.5"),
                               QString::fromUtf8("#\u0663") /* an Arabic-Indic three */};
    for (const QString& obj : refused)
        EXPECT_EQ(VerbHistory::PathOf(obj, QStringLiteral("failer")), QString()) << obj.toStdString();
    EXPECT_EQ(VerbHistory::PathOf(k97, QString()), QString());

    // Too long for a file name: cut, and told apart by a hash of the whole.
    const QString a = VerbHistory::PathOf(k97, longName);
    // One more character past the 300 must still give another file, so the suffix is a hash of the
    // whole name and not of the kept part.
    const QString b = VerbHistory::PathOf(k97, longName + QLatin1Char('y'));
    // Each é escapes to "%C3%A9", so 100 of them make 600 characters to cut, which tests that the
    // cut lands between whole escapes.
    const QString escaped = VerbHistory::PathOf(k97, QString(100, QChar(0xE9)));
    for (const QString& p : {a, b, escaped}) {
        // section(2) keeps everything after the second slash, the file name alone; two slashes in
        // all mean no folder was added by the name.
        const QString file = p.section(QLatin1Char('/'), 2);
        EXPECT_TRUE(p.startsWith(QLatin1String("objects/97/"))) << p.toStdString();
        EXPECT_EQ(p.count(QLatin1Char('/')), 2) << p.toStdString();
        EXPECT_LE(file.toUtf8().size(), 255) << p.toStdString();
        // The suffix is "~", 16 lower-case hex digits and ".moo", 21 characters, and the whole
        // name fits in 255 UTF-8 bytes.
        EXPECT_TRUE(file.contains(QRegularExpression(QStringLiteral("~[0-9a-f]{16}\\.moo$")))) << p.toStdString();
    }
    EXPECT_NE(a, b);
    // At least 150 of the original characters stay ahead of the suffix.
    EXPECT_TRUE(a.startsWith(QStringLiteral("objects/97/") + QString(150, QLatin1Char('x'))));
    // An escape is never cut in two.
    EXPECT_TRUE(escaped.contains(QRegularExpression(QStringLiteral("^objects/97/(%C3%A9)+~")))) << escaped.toStdString();
}

TEST(VerbHistoryPath, DirIsNamedLikeTheSessionFile)
{
    QTemporaryDir tmp;
    // Points the data folder into the temporary folder, so the names computed below never touch
    // real user data.
    ScopedEnv xdg{"XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("data")))};
    for (const QString& server : {QStringLiteral("moo.example.org:7777"), QStringLiteral("  MOO.Example.org:7777 "),
                                 QStringLiteral("../../etc"), QString()}) {
        // Spaces, case, a relative path and an empty server must all give a folder directly under
        // the history folder, named like the session file without ".json".
        const QString dir = VerbHistory::DirFor(server);
        EXPECT_EQ(QFileInfo(dir).path(), AppDataFolder() + QStringLiteral("/history")) << dir.toStdString();
        EXPECT_EQ(QFileInfo(dir).fileName() + QStringLiteral(".json"), QFileInfo(SessionFilePath(server)).fileName());
    }
    // The same server in other letter case shares one history, while another port gets its own.
    EXPECT_EQ(VerbHistory::DirFor(QStringLiteral("moo.example.org:7777")),
              VerbHistory::DirFor(QStringLiteral("MOO.example.org:7777")));
    EXPECT_NE(VerbHistory::DirFor(QStringLiteral("moo.example.org:7777")),
              VerbHistory::DirFor(QStringLiteral("moo.example.org:8888")));
}

class VerbHistoryTest : public ::testing::Test {
protected:
    // The repository folder sits two levels inside the temporary folder and is not created here;
    // the recording history makes it, and the parent "history" folder, when it first writes.
    QString RepoDir() const { return m_tmp.filePath(QStringLiteral("history/moo")); }
    QByteArray WorkFile(const QString& obj, const QString& verb) const
    {
        // Reads a verb's file from the work tree, not from a commit, so these checks see what the
        // writer left on disk.
        return ReadFile(RepoDir() + QLatin1Char('/') + VerbHistory::PathOf(obj, verb));
    }
    QTemporaryDir m_tmp;
};

TEST_F(VerbHistoryTest, AFetchCommitsOnlyTextThatChanged)
{
    VerbHistory h(RepoDir());
    Failures failures(h);
    const QStringList v1{QStringLiteral("return 1;")};
    const QStringList v2{QStringLiteral("\"Fails.\";"), QStringLiteral("return 0;")};

    // The same text fetched twice gives one commit, the second having nothing to change. The
    // number is the event time in seconds and becomes the commit time.
    h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("failer"), v1)}, QStringLiteral("Wizard"), 100);
    h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("failer"), v1)}, QStringLiteral("Wizard"), 200);
    // Recording happens on a worker, so the repository is only read from outside after Flush
    // returns.
    h.Flush();
    EXPECT_EQ(Repo(RepoDir()).Subjects(), QStringList{QStringLiteral("fetched #97:failer")});
    // Each line of code is written with its own trailing newline.
    EXPECT_EQ(WorkFile(k97, QStringLiteral("failer")), "return 1;\n");

    h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("failer"), v2)}, QStringLiteral("Wizard"), 300);
    h.Flush();
    EXPECT_EQ(Repo(RepoDir()).Subjects(),
              (QStringList{QStringLiteral("fetched #97:failer"), QStringLiteral("fetched #97:failer")}));
    EXPECT_EQ(WorkFile(k97, QStringLiteral("failer")), "\"Fails.\";\nreturn 0;\n");

    // Several verbs: one commit naming those that changed; objects that are no
    // object number are left out.
    h.Record(HistoryKind::Fetched,
             {Verb(k97, QStringLiteral("failer"), v2), Verb(k97, QStringLiteral("a"), v1),
              Verb(QStringLiteral("#-1"), QStringLiteral("x"), v1), Verb(QStringLiteral("#0098"), QStringLiteral("b"), v1),
              Verb(QStringLiteral("$thing"), QStringLiteral("y"), v1)},
             QStringLiteral("Wizard"), 400);
    // Only the refused object "#-1" is named here, so there is nothing to write and no commit;
    // with an empty author this must not be reported as a failure either.
    h.Record(HistoryKind::Fetched, {Verb(QStringLiteral("#-1"), QStringLiteral("x"), v2)}, QString(), 500);
    h.Flush();
    const Repo repo(RepoDir());
    // The subject lists only the verbs whose text changed, here a and #0098 written as #98, and
    // the body repeats them one per line; failer, unchanged, and the refused "#-1" and "$thing"
    // are not named.
    EXPECT_EQ(repo.Messages().value(0), QStringLiteral("fetched #97:a, #98:b\n\n#97:a\n#98:b\n"));
    EXPECT_EQ(repo.Changed(0), (QStringList{QStringLiteral("objects/97/a.moo"), QStringLiteral("objects/98/b.moo")}));
    // Three commits in all: two for failer and one for the mixed event.
    EXPECT_EQ(repo.Messages().size(), 3);
    EXPECT_EQ(failures.Taken(), QStringList());
}

TEST_F(VerbHistoryTest, AProgramCommitsEvenWhenTheTextIsUnchanged)
{
    VerbHistory h(RepoDir());
    const QStringList code{QStringLiteral("return 1;")};
    // The fetch writes the file; the two programs with the very same text still commit, each with
    // no file changed, since programming a verb is itself an event worth keeping.
    h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("failer"), code)}, QStringLiteral("Wizard"), 100);
    h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("failer"), code)}, QStringLiteral("Wizard"), 200);
    h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("failer"), code)}, QStringLiteral("Wizard"), 300);
    h.Flush();
    const Repo repo(RepoDir());
    EXPECT_EQ(repo.Subjects(), (QStringList{QStringLiteral("programmed #97:failer"),
                                            QStringLiteral("programmed #97:failer"), QStringLiteral("fetched #97:failer")}));
    EXPECT_EQ(repo.Changed(0), QStringList());
    EXPECT_EQ(repo.Changed(1), QStringList());
    // Newest first: the two empty program commits, then the fetch that added the file.
    EXPECT_EQ(repo.Changed(2), QStringList{QStringLiteral("objects/97/failer.moo")});
}

TEST_F(VerbHistoryTest, ADumpIsOneCommitOfTheFilesThatChanged)
{
    VerbHistory h(RepoDir());
    QList<VerbText> dump;
    // Five verbs with differing one-line bodies, so the first dump adds five files.
    for (int i = 0; i < 5; ++i)
        dump << Verb(k97, QStringLiteral("verb_%1").arg(i), {QStringLiteral("return %1;").arg(i)});
    h.Record(HistoryKind::Dumped, dump, QStringLiteral("Wizard"), 100);
    // verb_1 gains a line and verb_3 loses all lines; the second dump must change just these two
    // files.
    dump[1].code << QStringLiteral("return -1;");
    dump[3].code.clear();
    h.Record(HistoryKind::Dumped, dump, QStringLiteral("Wizard"), 200);
    h.Record(HistoryKind::Dumped, dump, QStringLiteral("Wizard"), 300); // nothing changed
    h.Record(HistoryKind::Dumped, {dump[2]}, QStringLiteral("Wizard"), 400);
    // One empty line differs from no lines: the file becomes "\n" here, against "" for verb_3.
    dump[2].code = QStringList{QString()};
    h.Record(HistoryKind::Dumped, {dump[2]}, QStringLiteral("Wizard"), 500);
    h.Flush();

    const Repo repo(RepoDir());
    // Three commits: the repeat at 300 and the single unchanged verb at 400 commit nothing. The
    // subject counts the verbs in the event, not the changed ones.
    EXPECT_EQ(repo.Subjects(), (QStringList{QStringLiteral("dumped #97 (1 verb)"), QStringLiteral("dumped #97 (5 verbs)"),
                                            QStringLiteral("dumped #97 (5 verbs)")}));
    EXPECT_EQ(repo.Changed(0), QStringList{QStringLiteral("objects/97/verb_2.moo")});
    EXPECT_EQ(repo.Changed(1),
              (QStringList{QStringLiteral("objects/97/verb_1.moo"), QStringLiteral("objects/97/verb_3.moo")}));
    // The first dump is the root commit, so all five files count as changed.
    EXPECT_EQ(repo.Changed(2).size(), 5);
    EXPECT_EQ(WorkFile(k97, QStringLiteral("verb_1")), "return 1;\nreturn -1;\n");
    EXPECT_EQ(WorkFile(k97, QStringLiteral("verb_2")), "\n");
    EXPECT_EQ(WorkFile(k97, QStringLiteral("verb_3")), "");
}

TEST_F(VerbHistoryTest, VersionsComeNewestFirstWithWhatHappened)
{
    VerbHistory h(RepoDir());
    const QString failer = QStringLiteral("failer");
    // Non-ASCII text, and below leading blanks, a tab, escaped quotes and a carriage return, must
    // come back line for line unchanged.
    const QStringList a{QStringLiteral("return \"caf\u00e9\";")};
    const QStringList ab{QStringLiteral("return \"caf\u00e9\";"), QStringLiteral("  \tx = {1, \"\\\"\"};\r")};
    h.Record(HistoryKind::Fetched, {Verb(k97, failer, a)}, QStringLiteral("Alice"), 1000);
    // An unchanged fetch makes no commit, so 1500 is not a version.
    h.Record(HistoryKind::Fetched, {Verb(k97, failer, a)}, QStringLiteral("Alice"), 1500);
    h.Record(HistoryKind::Programmed, {Verb(k97, failer, ab)}, QStringLiteral("Bob"), 2000);
    // An unchanged program does commit, so 3000 is a version of its own.
    h.Record(HistoryKind::Programmed, {Verb(k97, failer, ab)}, QStringLiteral("Bob"), 3000);
    // Other verbs' events, empty programs included, are not the verb's versions.
    h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("fail"), a)}, QStringLiteral("Bob"), 3100);
    // "fail" is a prefix of "failer" and #9 has a verb of the same name; neither may show up among
    // #97:failer's versions.
    h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("fail"), a)}, QStringLiteral("Bob"), 3200);
    h.Record(HistoryKind::Programmed, {Verb(QStringLiteral("#9"), failer, a)}, QStringLiteral("Bob"), 3300);
    // No author: the version below names "Tarnwick". An empty list of lines is a change from the
    // two lines before.
    h.Record(HistoryKind::Dumped, {Verb(k97, failer, {}), Verb(k97, QStringLiteral("other"), a)}, QString(), 4000);
    // The expected author "Carol c@x" shows the angle brackets and the newline removed from the
    // name.
    h.Record(HistoryKind::Fetched, {Verb(k97, failer, {QString()})}, QStringLiteral("Carol <c@x>\n"), 5000);
    // Programmed with others: the body names it, unchanged or not.
    h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("other"), ab), Verb(k97, failer, {QString()})},
             QStringLiteral("Dave"), 6000);

    // The versions expected, newest first: 6000, 5000, 4000, 3000, 2000, 1000. 3100 to 3300 belong
    // to other verbs and 1500 made no commit.
    struct Expected {
        qint64 time;
        HistoryKind kind;
        QString author;
        QStringList code;
    } expected[] = {
        {6000, HistoryKind::Programmed, QStringLiteral("Dave"), {QString()}},
        {5000, HistoryKind::Fetched, QStringLiteral("Carol c@x"), {QString()}},
        {4000, HistoryKind::Dumped, QStringLiteral("Tarnwick"), {}},
        {3000, HistoryKind::Programmed, QStringLiteral("Bob"), ab},
        {2000, HistoryKind::Programmed, QStringLiteral("Bob"), ab},
        {1000, HistoryKind::Fetched, QStringLiteral("Alice"), a},
    };
    QString error;
    const QList<HistoryVersion> versions = h.Versions(k97, failer, &error);
    EXPECT_EQ(error, QString());
    ASSERT_EQ(versions.size(), qsizetype(std::size(expected)));
    QStringList commits;
    for (qsizetype i = 0; i < versions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(versions[i].time, expected[i].time);
        EXPECT_EQ(versions[i].kind, expected[i].kind);
        EXPECT_EQ(versions[i].author, expected[i].author);
        EXPECT_EQ(versions[i].code, expected[i].code);
        // Each version names its commit as 40 lower-case hex digits.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(versions[i].commit).hasMatch());
        commits << versions[i].commit;
    }
    // No two versions share a commit, so each version is one distinct commit.
    commits.removeDuplicates();
    EXPECT_EQ(commits.size(), versions.size());

    const QList<HistoryVersion> other = h.Versions(k97, QStringLiteral("other"));
    // "other" was written by the dump at 4000 and programmed at 6000, newest first.
    ASSERT_EQ(other.size(), 2);
    EXPECT_EQ(other[0].code, ab);
    EXPECT_EQ(other[1].kind, HistoryKind::Dumped);
    EXPECT_EQ(other[1].author, QStringLiteral("Tarnwick"));
    EXPECT_EQ(h.Versions(QStringLiteral("#9"), failer).size(), 1);
    EXPECT_EQ(h.Versions(k97, QStringLiteral("never")).size(), 0);

    // A refused object gives no versions and a non-empty error, unlike a verb never written.
    EXPECT_EQ(h.Versions(QStringLiteral("#-1"), failer, &error).size(), 0);
    EXPECT_NE(error, QString());

    const Repo repo(RepoDir());
    // The address is built from the author's name under tarnwick.invalid, the time is the event
    // time, and the offset is 0.
    EXPECT_EQ(repo.HeadAuthor(), QStringLiteral("Dave <Dave@tarnwick.invalid> 6000 0"));
}

TEST_F(VerbHistoryTest, NothingWrittenYetHasNoVersionsAndNoError)
{
    VerbHistory h(RepoDir());
    QString error;
    // Asking before anything was written finds no versions and reports no error.
    EXPECT_EQ(h.Versions(k97, QStringLiteral("failer"), &error).size(), 0);
    EXPECT_EQ(error, QString());
    // Reading must not create the repository folder.
    EXPECT_FALSE(QFileInfo::exists(RepoDir()));
}

TEST_F(VerbHistoryTest, TheGitCommandReadsTheRepositoryAndFindsItClean)
{
    // Skipped where no git command is on the path.
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty())
        GTEST_SKIP() << "no git command";
    {
        // The history is closed at the end of this block, so every event is on disk before the git
        // command runs.
        VerbHistory h(RepoDir());
        const QStringList code{QStringLiteral("return 1;")};
        h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("l*ook"), code)}, QStringLiteral("Wizard"), 100);
        // This author's name has spaces; its address below shows them turned into underscores.
        h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("l*ook"), code + code)},
                 QStringLiteral("J. Random Hacker"), 200);
        h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("l*ook"), code + code)}, QString(), 300);
        // The dump spans two objects; its subject below, "dumped #5 (2 verbs)", names the first
        // object and counts both verbs.
        h.Record(HistoryKind::Dumped,
                 {Verb(QStringLiteral("#5"), QStringLiteral(".."), code), Verb(k97, QStringLiteral("-x"), {})},
                 QStringLiteral("Wizard"), 400);
    }
    // Both the repository folder and the history folder above it are readable by their owner
    // alone.
    EXPECT_EQ(Mode(RepoDir()), mode_t(0700));
    EXPECT_EQ(Mode(QFileInfo(RepoDir()).path()), mode_t(0700));

    // "-C" runs git in the repository folder. A minute is allowed, and standard error is shown
    // when the exit code is not 0.
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProgram(git);
        p.setArguments(QStringList{QStringLiteral("-C"), RepoDir()} + args);
        p.start();
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    QStringList subjects;
    // "--oneline" puts an abbreviated hash before the subject; section(' ', 1) keeps what follows
    // the first space.
    for (const QString& line : run({QStringLiteral("log"), QStringLiteral("--oneline")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        subjects << line.section(QLatin1Char(' '), 1);
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("dumped #5 (2 verbs)"), QStringLiteral("programmed #97:l*ook"),
                                     QStringLiteral("programmed #97:l*ook"), QStringLiteral("fetched #97:l*ook")}));
    // The author and committer agree in each commit; the event at 300 had no author and is written
    // as Tarnwick.
    EXPECT_EQ(run({QStringLiteral("log"), QStringLiteral("--format=%an <%ae> %at %cn <%ce> %ct")}),
              QStringLiteral("Wizard <Wizard@tarnwick.invalid> 400 Wizard <Wizard@tarnwick.invalid> 400\n"
                             "Tarnwick <Tarnwick@tarnwick.invalid> 300 Tarnwick <Tarnwick@tarnwick.invalid> 300\n"
                             "J. Random Hacker <J._Random_Hacker@tarnwick.invalid> 200 "
                             "J. Random Hacker <J._Random_Hacker@tarnwick.invalid> 200\n"
                             "Wizard <Wizard@tarnwick.invalid> 100 Wizard <Wizard@tarnwick.invalid> 100\n"));
    // An empty porcelain status with untracked files listed means work tree, index and HEAD agree
    // and nothing is left unrecorded.
    EXPECT_EQ(run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=all")}),
              QString());
    // HEAD~1 is the program at 200, so its text is the two lines, while HEAD is the dump.
    EXPECT_EQ(run({QStringLiteral("show"), QStringLiteral("HEAD~1:objects/97/l%2Aook.moo")}),
              QStringLiteral("return 1;\nreturn 1;\n"));
    // The verb with no lines is still tracked, as an empty file, and ".." lives under #5 as
    // "%2E%2E.moo".
    EXPECT_EQ(run({QStringLiteral("ls-files")}),
              QStringLiteral("objects/5/%2E%2E.moo\nobjects/97/%2Dx.moo\nobjects/97/l%2Aook.moo\n"));
    // fsck --strict prints nothing for a well-formed repository.
    EXPECT_EQ(run({QStringLiteral("fsck"), QStringLiteral("--strict")}), QString());
}

// A write that fails is said, and once the cause is gone the next one works.
TEST_F(VerbHistoryTest, AFailedWriteIsReportedAndTheNextOneTriesAgain)
{
    // Each case spoils the folder before the history opens it, then mends it after the failures
    // are checked; says is the text each error must quote.
    struct Case {
        const char* what;
        QString dir;
        std::function<void()> spoil, mend;
        QString says; // the system's or libgit2's words
    };
    // A regular file at this path makes every folder below it impossible to create.
    const QString blocker = m_tmp.filePath(QStringLiteral("file"));
    const QString broken = m_tmp.filePath(QStringLiteral("broken"));
    // ASSERT_TRUE inside the lambda only leaves the lambda, so a failed open ends just the write.
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const Case cases[] = {
        {"a folder under a regular file", blocker + QStringLiteral("/history"),
         [&] { writeFile(blocker, "not a folder"); }, [&] { QFile::remove(blocker); },
         QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        {"a broken repository", broken,
         [&] {
             QDir().mkpath(broken);
             // A .git file naming a folder that does not exist makes the repository unopenable;
             // libgit2's message quotes the .git path.
             writeFile(broken + QStringLiteral("/.git"), "gitdir: /nowhere/at/all\n");
         },
         [&] { QFile::remove(broken + QStringLiteral("/.git")); }, QStringLiteral("'") + broken + QStringLiteral("/.git'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // The history is opened only after the folder is spoiled, so each write must meet the
        // failure itself.
        VerbHistory h(c.dir);
        Failures failures(h);
        const QStringList code{QStringLiteral("return 1;")};
        h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("a"), code)}, QStringLiteral("Wizard"), 100);
        h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("b"), code)}, QStringLiteral("Wizard"), 200);
        h.Flush();
        const QStringList errors = failures.Taken();
        // Two events, two reports: each failed event is told once, and a failure does not stop the
        // next event from being tried.
        ASSERT_EQ(errors.size(), 2);
        for (const QString& e : errors) {
            EXPECT_TRUE(e.contains(c.dir)) << e.toStdString();
            EXPECT_TRUE(e.contains(c.says)) << e.toStdString();
        }
        c.mend();
        h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("a"), code)}, QStringLiteral("Wizard"), 300);
        // After mending, the same history, without reopening, writes the next event.
        h.Flush();
        EXPECT_EQ(failures.Taken(), QStringList());
        const QList<HistoryVersion> v = h.Versions(k97, QStringLiteral("a"));
        // Only the event at 300 is a version; the failed ones left no commit behind.
        ASSERT_EQ(v.size(), 1);
        EXPECT_EQ(v[0].time, 300);
        EXPECT_EQ(v[0].code, code);
    }
}

// A verb that cannot be written spoils the whole event, and the files written
// for it before are put back as committed.
TEST_F(VerbHistoryTest, AFailureMidwayLeavesTheWorkTreeAsCommitted)
{
    VerbHistory h(RepoDir());
    Failures failures(h);
    const QStringList v1{QStringLiteral("return 1;")}, v2{QStringLiteral("return 2;")};
    h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("a"), v1)}, QStringLiteral("Wizard"), 100);
    h.Flush();
    // A folder at b's file path makes writing b fail after a and new were already written for the
    // same event.
    const QString blocked = RepoDir() + QLatin1Char('/') + VerbHistory::PathOf(k97, QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    // Event order matters: a and new are written before b fails.
    const QList<VerbText> event{Verb(k97, QStringLiteral("a"), v2), Verb(k97, QStringLiteral("new"), v2),
                                Verb(k97, QStringLiteral("b"), v2)};
    h.Record(HistoryKind::Dumped, event, QStringLiteral("Wizard"), 200);
    h.Flush();
    const QStringList errors = failures.Taken();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(blocked)) << errors[0].toStdString();
    // a is back to its committed text and new is gone, so the work tree again matches the single
    // commit.
    EXPECT_EQ(WorkFile(k97, QStringLiteral("a")), "return 1;\n");
    EXPECT_FALSE(QFileInfo::exists(RepoDir() + QLatin1Char('/') + VerbHistory::PathOf(k97, QStringLiteral("new"))));
    EXPECT_EQ(Repo(RepoDir()).Subjects(), QStringList{QStringLiteral("fetched #97:a")});

    ASSERT_TRUE(QDir(blocked).removeRecursively());
    // With the folder gone, the very same event commits all three files at once.
    h.Record(HistoryKind::Dumped, event, QStringLiteral("Wizard"), 300);
    h.Flush();
    EXPECT_EQ(failures.Taken(), QStringList());
    EXPECT_EQ(Repo(RepoDir()).Changed(0),
              (QStringList{QStringLiteral("objects/97/a.moo"), QStringLiteral("objects/97/b.moo"),
                           QStringLiteral("objects/97/new.moo")}));
}

TEST_F(VerbHistoryTest, ClosingRightAfterRecordingLosesNothing)
{
    constexpr int kEvents = 40;
    {
        VerbHistory h(RepoDir());
        // The history is closed straight after the last Record with no Flush; closing must still
        // commit all 40, each a program event that always commits.
        for (int i = 0; i < kEvents; ++i)
            h.Record(HistoryKind::Programmed, {Verb(k97, QStringLiteral("failer"), {QStringLiteral("return %1;").arg(i)})},
                     QStringLiteral("Wizard"), 1000 + i);
    }
    VerbHistory again(RepoDir());
    const QList<HistoryVersion> v = again.Versions(k97, QStringLiteral("failer"));
    ASSERT_EQ(v.size(), kEvents);
    // Newest first: the first version is the last event, i = 39 at time 1039, and the last is i =
    // 0.
    EXPECT_EQ(v.first().code, QStringList{QStringLiteral("return %1;").arg(kEvents - 1)});
    EXPECT_EQ(v.first().time, 1000 + kEvents - 1);
    EXPECT_EQ(v.last().code, QStringList{QStringLiteral("return 0;")});
}

TEST_F(VerbHistoryTest, AnIndexLeftBehindItsCommitIsBroughtInStep)
{
    const QStringList v1{QStringLiteral("return 1;")}, v2{QStringLiteral("return 2;")};
    QByteArray oldIndex;
    {
        VerbHistory h(RepoDir());
        h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("a"), v1)}, QStringLiteral("Wizard"), 100);
        h.Flush();
        // The index as it was after the first commit, kept to put back later.
        oldIndex = ReadFile(RepoDir() + QStringLiteral("/.git/index"));
        // This event is committed when the block closes the history, so HEAD then holds v2 while
        // the saved index still holds v1.
        h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("a"), v2)}, QStringLiteral("Wizard"), 200);
    }
    // As if the index write after the last commit had failed.
    QFile index(RepoDir() + QStringLiteral("/.git/index"));
    // Writing back the old index leaves an index that disagrees with HEAD about a.
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(oldIndex);
    index.close();

    VerbHistory h(RepoDir());
    // If the stale index were committed as it is, a would fall back to v1 in this commit;
    // Changed(0) below shows only b changed, so the index was first brought to HEAD.
    h.Record(HistoryKind::Fetched, {Verb(k97, QStringLiteral("b"), v1)}, QStringLiteral("Wizard"), 300);
    // Reading after Record without Flush still sees the event, and a keeps both versions.
    const QList<HistoryVersion> v = h.Versions(k97, QStringLiteral("a"));
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v[0].code, v2);
    EXPECT_EQ(Repo(RepoDir()).Changed(0), QStringList{QStringLiteral("objects/97/b.moo")});
}

// ------------------------------------------- two windows on one history

struct GitRun {
    // -1 marks a run that did not finish or did not exit normally.
    int exitCode = -1;
    QString out;
    QString err;
};

GitRun Git(const QString& dir, const QStringList& args)
{
    QProcess p;
    // An empty program path makes start fail and waitForFinished return false, which gives the -1
    // result; callers skip when git is missing.
    p.start(QStandardPaths::findExecutable(QStringLiteral("git")), QStringList{QStringLiteral("-C"), dir} + args);
    if (!p.waitForFinished(60000))
        return {-1, {}, QStringLiteral("git did not finish")};
    // A crash counts as -1 and never as a normal exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// What the git command finds: every file in HEAD's tree with its text, a clean
// status and a sound repository.
void ExpectHeadHoldsExactly(const QString& dir, const QMap<QString, QStringList>& expected)
{
    // ls-tree -r lists every path in HEAD's tree, and both it and the map's keys come sorted, so
    // the lists compare directly for the ASCII names used here.
    const GitRun files = Git(dir, {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), QStringLiteral("HEAD")});
    EXPECT_EQ(files.exitCode, 0) << files.err.toStdString();
    EXPECT_EQ(files.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList(expected.keys()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const GitRun show = Git(dir, {QStringLiteral("show"), QStringLiteral("HEAD:") + it.key()});
        // The expected file is the lines joined with newlines plus a final newline, the way the
        // history writes them.
        EXPECT_EQ(show.out, it->join(QLatin1Char('\n')) + QLatin1Char('\n')) << it.key().toStdString();
    }
    const GitRun status = Git(dir, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=all")});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_EQ(status.out, QString());
    // fsck must exit 0 and print nothing.
    const GitRun fsck = Git(dir, {QStringLiteral("fsck"), QStringLiteral("--strict")});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.err.toStdString();
    EXPECT_EQ(fsck.out, QString());
}

// Each handle read the index once: after the other committed, its next commit
// was made from an index without the other's verbs, and HEAD lost them.
TEST_F(VerbHistoryTest, TwoHistoriesOnOneFolderKeepEachOthersVerbs)
{
    // Skipped where no git command is on the path, since the checks use it.
    if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
        GTEST_SKIP() << "no git command";
    struct Step {
        int handle;
        HistoryKind kind;
        QList<VerbText> verbs;
    };
    // In each row both handles share one folder; each step is flushed before the other handle
    // writes, and every commit must keep the verbs the other handle wrote.
    const QStringList v1{QStringLiteral("return 1;")}, v2{QStringLiteral("return 2;")}, v3{QStringLiteral("return 3;")};
    const auto verb = [&](const char* name, const QStringList& code) { return Verb(k97, QString::fromLatin1(name), code); };
    QList<VerbText> dump;
    // Thirty verbs under #5, so the dump in the third row adds many files the other handle never
    // saw.
    for (int i = 0; i < 30; ++i)
        dump << Verb(QStringLiteral("#5"), QStringLiteral("d%1").arg(i), {QStringLiteral("return %1;").arg(i)});
    struct Row {
        const char* name;
        std::vector<Step> steps;
        int commits;
    };
    // commits counts the commits each row must make. In the second row, handle 1's fetch of a with
    // v2 finds HEAD already holding v2 and makes none, so five steps give four commits.
    const std::vector<Row> rows = {
        {"fetches in turn",
         {{0, HistoryKind::Fetched, {verb("a", v1)}},
          {1, HistoryKind::Fetched, {verb("b", v1)}},
          {0, HistoryKind::Fetched, {verb("c", v1)}},
          {1, HistoryKind::Fetched, {verb("d", v1)}}},
         4},
        {"one programs what the other fetched",
         {{0, HistoryKind::Fetched, {verb("a", v1)}},
          {1, HistoryKind::Programmed, {verb("a", v2)}},
          {0, HistoryKind::Fetched, {verb("b", v1)}},
          {1, HistoryKind::Fetched, {verb("a", v2)}},
          {0, HistoryKind::Programmed, {verb("a", v3)}}},
         4},
        {"a dump between the other's programs",
         {{0, HistoryKind::Programmed, {verb("x", v1)}},
          {1, HistoryKind::Dumped, dump},
          {0, HistoryKind::Programmed, {verb("y", v1)}},
          {1, HistoryKind::Programmed, {verb("x", v2)}}},
         4},
        {"the second handle writes first",
         {{1, HistoryKind::Fetched, {verb("a", v1), verb("b", v1)}},
          {0, HistoryKind::Fetched, {verb("a", v1), verb("b", v2), verb("c", v1)}},
          {1, HistoryKind::Fetched, {verb("c", v3)}}},
         3},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = m_tmp.filePath(QStringLiteral("two/%1").arg(n++));
        // Each row gets a fresh folder, and both handles are opened before either writes.
        VerbHistory first(dir), second(dir);
        Failures failures0(first), failures1(second);
        VerbHistory* handles[] = {&first, &second};
        QMap<QString, QStringList> expected;
        qint64 when = 1000;
        for (const Step& step : row.steps) {
            handles[step.handle]->Record(step.kind, step.verbs, QStringLiteral("Wizard"), when++);
            handles[step.handle]->Flush();
            // A later step for the same path replaces the expected text, so the map holds the last
            // text written for each path.
            for (const VerbText& v : step.verbs)
                expected[VerbHistory::PathOf(v.obj, v.verb)] = v.code;
        }
        EXPECT_EQ(failures0.Taken() + failures1.Taken(), QStringList());
        ExpectHeadHoldsExactly(dir, expected);
        EXPECT_EQ(Repo(dir).Messages().size(), row.commits);
        // The last step's verbs must read back the same newest text through either handle, so each
        // sees the other's commits.
        for (const VerbText& v : row.steps.back().verbs)
            for (VerbHistory* h : handles)
                EXPECT_EQ(h->Versions(v.obj, v.verb).value(0).code, v.code) << v.verb.toStdString();
    }
}

// Two processes recording at the same moment: one commit at a time, none
// lost, none failed.
TEST_F(VerbHistoryTest, TwoProcessesRecordingAtOnceLoseNothing)
{
    if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
        GTEST_SKIP() << "no git command";
    // Each process writes 25 events of two verbs: one of its own and a shared one; a program event
    // always commits, so 50 commits are expected.
    constexpr int kEvents = 25;
    const QString dir = RepoDir();
    // The pipe is a starting gun: the children block reading it until every write end is closed.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int window = 1; window <= 2; ++window) {
        const pid_t pid = ::fork();
        // ASSERT_GE leaves the test if fork fails, before this pid is waited for.
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only this process's own memory from here: _exit, never exit().
            ::close(go[1]);
            // Each child closes its own copy of the write end, so read returns at end of file once
            // the parent closes its copy too.
            char c;
            ::read(go[0], &c, 1); // both start when the pipe closes
            int failed = 0;
            {
                VerbHistory h(dir);
                // The direct connection counts failures on the emitting thread, and the block's
                // end closes the history, writing every event before the exit code is chosen.
                QObject::connect(&h, &VerbHistory::WriteFailed, &h, [&](const QString&) { ++failed; }, Qt::DirectConnection);
                for (int i = 0; i < kEvents; ++i) {
                    const QStringList code{QStringLiteral("return %1%2;").arg(window).arg(i)};
                    h.Record(HistoryKind::Programmed,
                             {Verb(k97, QStringLiteral("w%1_%2").arg(window).arg(i), code), Verb(k97, QStringLiteral("shared"), code)},
                             QStringLiteral("Window %1").arg(window), 1000 + i);
                }
            }
            ::_exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    // Both children started when the parent closed its write end; each exit status must be a
    // normal exit with code 0.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed in process " << pid;
    }

    QMap<QString, QStringList> expected;
    // Each child's own verbs must all be in HEAD with the text of their single event.
    for (int window = 1; window <= 2; ++window)
        for (int i = 0; i < kEvents; ++i)
            expected[VerbHistory::PathOf(k97, QStringLiteral("w%1_%2").arg(window).arg(i))] = {QStringLiteral("return %1%2;").arg(window).arg(i)};
    // The shared verb holds whichever was committed last.
    const QString shared = VerbHistory::PathOf(k97, QStringLiteral("shared"));
    // The last shared text comes from whichever process committed last, "return 124;" from window
    // 1 or "return 224;" from window 2, both from event 24.
    const QString last = Git(dir, {QStringLiteral("show"), QStringLiteral("HEAD:") + shared}).out;
    EXPECT_TRUE(last == "return 1" + QString::number(kEvents - 1) + ";\n" || last == "return 2" + QString::number(kEvents - 1) + ";\n")
        << last.toStdString();
    expected[shared] = {last.trimmed()};
    ExpectHeadHoldsExactly(dir, expected);
    // Fifty commits on the first-parent line: none lost, and none merged away.
    EXPECT_EQ(Repo(dir).Messages().size(), 2 * kEvents);
    // Every commit names the shared verb, so it has one version per event of both processes.
    EXPECT_EQ(VerbHistory(dir).Versions(k97, QStringLiteral("shared")).size(), 2 * kEvents);
}

// Loose objects are files of their own; a history packs them once it is quiet.
qsizetype LooseObjects(const QString& repoDir)
{
    // Loose objects sit in two-character fan-out folders; pack and info have longer names and are
    // not counted.
    qsizetype n = 0;
    const QDir objects(repoDir + QStringLiteral("/.git/objects"));
    for (const QString& sub : objects.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sub.size() == 2)
            n += QDir(objects.filePath(sub)).entryList(QDir::Files).size();
    return n;
}

QStringList PackDir(const QString& repoDir)
{
    return QDir(repoDir + QStringLiteral("/.git/objects/pack")).entryList(QDir::Files);
}

bool WaitFor(const std::function<bool()>& done)
{
    // Polls up to 1200 times every 50 ms, about a minute, then checks once more.
    for (int i = 0; i < 1200; ++i) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    return done();
}

QList<VerbText> BigDump(int variant)
{
    QList<VerbText> dump;
    for (int v = 0; v < 300; ++v) {
        QStringList code;
        for (int i = 0; i < 20; ++i)
            code << QStringLiteral("x = %1 + %2 + %3;").arg(v).arg(i).arg(i == variant % 20 ? variant : 0);
        dump << Verb(k97, QStringLiteral("verb_%1").arg(v), code);
    }
    return dump;
}

// Every version of every verb of the dumps, read back.
void ExpectDumps(VerbHistory& h, int dumps)
{
    // The first, middle and last verb are sampled.
    for (int v : {0, 150, 299}) {
        SCOPED_TRACE(v);
        const QList<HistoryVersion> versions = h.Versions(k97, QStringLiteral("verb_%1").arg(v));
        // Versions come newest first, so index d holds the dump of variant dumps - 1 - d; this
        // expects variants 0 up to dumps - 1 recorded in that order.
        ASSERT_EQ(versions.size(), dumps);
        for (int d = 0; d < dumps; ++d)
            EXPECT_EQ(versions[d].code, BigDump(dumps - 1 - d)[v].code);
    }
}

TEST_F(VerbHistoryTest, LooseObjectsArePackedWhenItIsQuietAndClosingMidwayLosesNothing)
{
    {
        VerbHistory h(RepoDir());
        h.Record(HistoryKind::Dumped, BigDump(0), QStringLiteral("Wizard"), 100);
        h.Record(HistoryKind::Dumped, BigDump(1), QStringLiteral("Wizard"), 200);
        h.Flush();
        // Two dumps of 300 changed files write at least 600 blobs, more than 600 objects with
        // trees and commits, all loose right after Flush.
        EXPECT_GT(LooseObjects(RepoDir()), 600);
        // Closed about when packing starts: whatever it got to, nothing is lost.
        QThread::msleep(1200);
    }
    // No temporary pack files may be left after closing during packing.
    EXPECT_EQ(PackDir(RepoDir()).filter(QStringLiteral("tmp")), QStringList());

    VerbHistory h(RepoDir());
    // Reopened, both earlier dumps read back whole whatever packing reached.
    ExpectDumps(h, 2);
    h.Record(HistoryKind::Dumped, BigDump(2), QStringLiteral("Wizard"), 300);
    h.Record(HistoryKind::Dumped, BigDump(3), QStringLiteral("Wizard"), 400);
    h.Flush();
    // Once quiet, every loose object is packed; this waits up to about a minute.
    ASSERT_TRUE(WaitFor([&] { return LooseObjects(RepoDir()) == 0; })) << LooseObjects(RepoDir());
    const QStringList packs = PackDir(RepoDir());
    EXPECT_GE(packs.filter(QStringLiteral(".pack")).size(), 1) << packs.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(packs.filter(QStringLiteral("tmp")), QStringList());
    ExpectDumps(h, 4);

    // Writing goes on into the packed repository.
    h.Record(HistoryKind::Dumped, BigDump(4), QStringLiteral("Wizard"), 500);
    // Without Flush the fifth dump is already seen by Versions, and it reads back beside the
    // packed ones.
    ExpectDumps(h, 5);
    // The fifth dump changed all 300 files.
    EXPECT_EQ(Repo(RepoDir()).Changed(0).size(), 300);
}

TEST_F(VerbHistoryTest, ManyPacksBecomeOne)
{
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty())
        GTEST_SKIP() << "no git command";
    VerbHistory h(RepoDir());
    // Packs as `git repack` makes them, one for each event.
    for (int i = 0; i < 20; ++i) {
        // "repack -d" without "-a" packs only the loose objects of this event, so twenty rounds
        // leave twenty packs.
        h.Record(HistoryKind::Programmed, {Verb(QStringLiteral("#5"), QStringLiteral("v%1").arg(i), {QString::number(i)})},
                 QStringLiteral("Wizard"), 10 + i);
        h.Flush();
        QProcess p;
        p.start(git, {QStringLiteral("-C"), RepoDir(), QStringLiteral("repack"), QStringLiteral("-q"), QStringLiteral("-d")});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    ASSERT_EQ(PackDir(RepoDir()).filter(QStringLiteral(".pack")).size(), 20);

    h.Record(HistoryKind::Dumped, BigDump(0), QStringLiteral("Wizard"), 100);
    h.Record(HistoryKind::Dumped, BigDump(1), QStringLiteral("Wizard"), 200);
    h.Flush();
    // After the dumps, quiet packing must fold all packs into one; this waits up to about a
    // minute.
    ASSERT_TRUE(WaitFor([&] { return PackDir(RepoDir()).filter(QStringLiteral(".pack")).size() == 1; }))
        << PackDir(RepoDir()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(LooseObjects(RepoDir()), 0);
    ExpectDumps(h, 2);
    // Every one-verb event from the old packs still reads back after the packs are combined.
    for (int i = 0; i < 20; ++i) {
        const QList<HistoryVersion> v = h.Versions(QStringLiteral("#5"), QStringLiteral("v%1").arg(i));
        ASSERT_EQ(v.size(), 1);
        EXPECT_EQ(v[0].code, QStringList{QString::number(i)});
    }
    QProcess fsck;
    fsck.start(git, {QStringLiteral("-C"), RepoDir(), QStringLiteral("fsck"), QStringLiteral("--strict")});
    ASSERT_TRUE(fsck.waitForFinished(60000));
    EXPECT_EQ(fsck.exitCode(), 0) << fsck.readAllStandardError().toStdString();
    EXPECT_EQ(fsck.readAllStandardOutput(), QByteArray());
}

TEST(GitText, DiffIsGitsPatchText)
{
    const QString old = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    // Identical texts, and two empty texts, give an empty patch, whatever the labels.
    EXPECT_EQ(GitText::Diff(old, old, QStringLiteral("#97:a"), QStringLiteral("#97:a")), QString());
    EXPECT_EQ(GitText::Diff(QString(), QString(), QStringLiteral("x"), QStringLiteral("y")), QString());

    const QString diff = GitText::Diff(old, QStringLiteral("1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n"),
                                       QStringLiteral("#97:a server"), QStringLiteral("#97:a mine"));
    const QStringList lines = diff.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("--- a/#97:a server"))) << diff.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("+++ b/#97:a mine"))) << diff.toStdString();
    const qsizetype hunk = lines.indexOf(QStringLiteral("@@ -2,7 +2,7 @@"));
    ASSERT_GE(hunk, 0) << diff.toStdString();
    // The final empty item comes from splitting after the patch's last newline.
    EXPECT_EQ(lines.mid(hunk + 1), (QStringList{QStringLiteral(" 2"), QStringLiteral(" 3"), QStringLiteral(" 4"),
                                               QStringLiteral("-5"), QStringLiteral("+five"), QStringLiteral(" 6"),
                                               QStringLiteral(" 7"), QStringLiteral(" 8"), QString()}));

    // Non-ASCII text and a NUL stay text.
    const QString withNul = QStringLiteral("caf\u00e9") + QChar(0) + QStringLiteral("x\n");
    // The NUL must not make the diff report a binary file: the old line and the new one, NUL
    // included, appear as removed and added text.
    const QString odd = GitText::Diff(QStringLiteral("caf\u00e9\n"), withNul, QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_TRUE(odd.contains(QStringLiteral("\n-caf\u00e9\n"))) << odd.toStdString();
    EXPECT_TRUE(odd.contains(QStringLiteral("\n+") + withNul)) << odd.toStdString();
}

TEST(GitText, MergeKeepsBothEditsOrMarksTheConflictAsGitDoes)
{
    // Seven lines, so edits on the first and last are far enough apart to merge.
    const QString base = QStringLiteral("a\nb\nc\nd\ne\nf\ng\n");
    struct Case {
        const char* what;
        QString ours, theirs, text;
        bool conflicts;
    } cases[] = {
        {"apart", QStringLiteral("A\nb\nc\nd\ne\nf\ng\n"), QStringLiteral("a\nb\nc\nd\ne\nf\nG\n"),
         QStringLiteral("A\nb\nc\nd\ne\nf\nG\n"), false},
        {"the same edit", QStringLiteral("a\nb\nc\nD\ne\nf\ng\n"), QStringLiteral("a\nb\nc\nD\ne\nf\ng\n"),
         QStringLiteral("a\nb\nc\nD\ne\nf\ng\n"), false},
        {"only theirs", base, QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\n"), QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\n"),
         false},
        {"the same line", QStringLiteral("a\nb\nc\nmine\ne\nf\ng\n"), QStringLiteral("a\nb\nc\nserver\ne\nf\ng\n"),
         QStringLiteral("a\nb\nc\n<<<<<<< #97:a (mine)\nmine\n=======\nserver\n>>>>>>> #97:a (server)\ne\nf\ng\n"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Merge takes base, ours and theirs, then the labels for ours and theirs; conflicts says
        // whether markers were written.
        const GitText::MergeResult r
            = GitText::Merge(base, c.ours, c.theirs, QStringLiteral("#97:a (mine)"), QStringLiteral("#97:a (server)"));
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.conflicts, c.conflicts);
    }
}

} // namespace

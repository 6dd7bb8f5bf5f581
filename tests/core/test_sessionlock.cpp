// Two windows on one server, each a process of its own: the first takes the
// server's session file, every other one a numbered file no living process
// holds, and a window that died, however it died, holds nothing.
#include "SessionLock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <spawn.h>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QStringPrint.h"

extern char** environ;

namespace {

// Reads one line from fd, waiting at most a minute (a child that died gives
// end of file at once).
std::string ReadLine(int fd)
{
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            return line + "(no answer)";
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            return line;
        line += c;
    }
}

// Another window: a forked process that takes the lock, says which file it
// got ("<number> <path>"), and holds it until told how to end.
class Window {
public:
    enum class End { Release, ExitHolding, Killed };

    explicit Window(const QString& sessionPath)
    {
        int up[2], down[2];
        EXPECT_EQ(::pipe2(up, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(down, O_CLOEXEC), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // Only this process's own memory from here: _exit, never exit().
            {
                SessionLock lock = SessionLock::Acquire(sessionPath);
                const QByteArray said = QByteArray::number(lock.IsHeld() ? lock.Number() : 0) + ' '
                    + QFile::encodeName(lock.Path()) + '\n';
                if (::write(up[1], said.constData(), size_t(said.size())) != said.size())
                    ::_exit(3);
                char how = 0;
                if (::read(down[0], &how, 1) == 1 && how == 'x')
                    ::_exit(0); // ends without letting go: the system must
                lock.Release();
                ::write(up[1], "released\n", 9);
                ::read(down[0], &how, 1); // and lives on until told
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_from = up[0];
        m_to = down[1];
        const std::string said = ReadLine(m_from);
        const size_t blank = said.find(' ');
        m_number = blank == std::string::npos ? -1 : std::atoi(said.substr(0, blank).c_str());
        m_path = blank == std::string::npos ? QString() : QFile::decodeName(said.substr(blank + 1).c_str());
    }
    ~Window()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_from);
        ::close(m_to);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    int Number() const { return m_number; }
    QString Path() const { return m_path; }

    // Returns once the process has let go or is gone.
    void Finish(End how)
    {
        switch (how) {
        case End::Release:
            EXPECT_EQ(::write(m_to, "r", 1), 1);
            EXPECT_EQ(ReadLine(m_from), "released");
            return; // still alive, holding nothing
        case End::ExitHolding:
            EXPECT_EQ(::write(m_to, "x", 1), 1);
            break;
        case End::Killed:
            ::kill(m_pid, SIGKILL);
            break;
        }
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_from = -1;
    int m_to = -1;
    int m_number = -1;
    QString m_path;
};

class SessionLockTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path = tmp.filePath("sessions/moo.example.org_7777-0123456789abcdef.json");
    QString Numbered(int n) const { return tmp.filePath(QStringLiteral("sessions/moo.example.org_7777-0123456789abcdef-%1.json").arg(n)); }
};

TEST(SessionLockPath, NumbersGoBeforeTheExtension)
{
    struct Row {
        QString path;
        int n;
        QString expected;
    };
    const std::vector<Row> rows = {
        {"/s/moo-0a.json", 1, "/s/moo-0a.json"},
        {"/s/moo-0a.json", 2, "/s/moo-0a-2.json"},
        {"/s/moo-0a.json", 17, "/s/moo-0a-17.json"},
        {"/s/no-extension", 3, "/s/no-extension-3"},
        {"/s.json/x.json", 2, "/s.json/x-2.json"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SessionLock::NumberedPath(row.path, row.n), row.expected) << row.path.toStdString() << " " << row.n;
}

TEST_F(SessionLockTest, TheFirstWindowGetsTheServersFileAndEveryOtherOneOfItsOwn)
{
    Window first(path);
    EXPECT_EQ(first.Number(), 1);
    EXPECT_EQ(first.Path(), path);
    Window second(path);
    EXPECT_EQ(second.Number(), 2);
    EXPECT_EQ(second.Path(), Numbered(2));

    QString error;
    SessionLock third = SessionLock::Acquire(path, &error);
    EXPECT_TRUE(third.IsHeld()) << error.toStdString();
    EXPECT_EQ(third.Number(), 3);
    EXPECT_EQ(third.Path(), Numbered(3));
    EXPECT_TRUE(third.OtherHoldsFirst());

    // A window that closes frees its number for the next one.
    second.Finish(Window::End::Release);
    Window fourth(path);
    EXPECT_EQ(fourth.Number(), 2);
    EXPECT_EQ(fourth.Path(), Numbered(2));
}

// However the holder ended, the system has dropped its lock: nothing stale stays.
TEST_F(SessionLockTest, AWindowThatIsGoneHoldsNothing)
{
    struct Row {
        const char* name;
        Window::End end;
    };
    const std::vector<Row> rows = {
        {"closed", Window::End::Release},
        {"exited without letting go", Window::End::ExitHolding},
        {"killed", Window::End::Killed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window holder(path);
        ASSERT_EQ(holder.Number(), 1);
        {
            SessionLock meanwhile = SessionLock::Acquire(path);
            EXPECT_EQ(meanwhile.Number(), 2);
            EXPECT_TRUE(meanwhile.OtherHoldsFirst());
        }
        holder.Finish(row.end);
        SessionLock after = SessionLock::Acquire(path);
        EXPECT_TRUE(after.IsHeld());
        EXPECT_EQ(after.Number(), 1);
        EXPECT_EQ(after.Path(), path);
        EXPECT_FALSE(after.OtherHoldsFirst());
    }
}

TEST_F(SessionLockTest, TwoLocksInOneProcessAreTwoWindowsToo)
{
    SessionLock a = SessionLock::Acquire(path);
    SessionLock b = SessionLock::Acquire(path);
    EXPECT_EQ(a.Number(), 1);
    EXPECT_EQ(b.Number(), 2);
    a.Release();
    EXPECT_FALSE(a.IsHeld());
    SessionLock c = SessionLock::Acquire(path);
    EXPECT_EQ(c.Number(), 1);
    SessionLock moved = std::move(b);
    EXPECT_TRUE(moved.IsHeld());
    EXPECT_EQ(SessionLock::Acquire(path).Number(), 3); // the moved lock still holds 2
}

// A program the window starts (a browser, an editor) must not keep the lock
// after the window is gone.
TEST_F(SessionLockTest, AProgramStartedFromTheWindowDoesNotHoldItsLock)
{
    SessionLock lock = SessionLock::Acquire(path);
    ASSERT_EQ(lock.Number(), 1);
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0); // cat waits on its input until we close it
    pid_t cat = -1;
    char* argv[] = {const_cast<char*>("cat"), nullptr};
    ASSERT_EQ(::posix_spawnp(&cat, "cat", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);

    lock.Release();
    {
        Window next(path); // forked: holds the pipe's end too until it is gone
        EXPECT_EQ(next.Number(), 1);
    }
    ::close(in[1]);
    ::waitpid(cat, nullptr, 0);
}

TEST_F(SessionLockTest, WithoutAFolderToLockInItSaysWhyAndKeepsTheServersFile)
{
    QFile blocker(tmp.filePath("sessions"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    const SessionLock lock = SessionLock::Acquire(path, &error);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(lock.Path(), path);
    EXPECT_FALSE(lock.OtherHoldsFirst());
    EXPECT_EQ(error, "Unable to create the folder " + tmp.filePath("sessions") + ": " + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

TEST_F(SessionLockTest, TheFolderIsMadeUserOnlyAndOnlyLockFilesAreAdded)
{
    const SessionLock lock = SessionLock::Acquire(path);
    ASSERT_TRUE(lock.IsHeld());
    EXPECT_EQ(QFile::permissions(tmp.filePath("sessions")).toInt() & 0x0077, 0); // no group or other rights
    EXPECT_EQ(QDir(tmp.filePath("sessions")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(path).fileName() + ".lock"});
}

} // namespace

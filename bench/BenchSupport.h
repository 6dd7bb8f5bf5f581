#pragma once
// What the benchmarks share: the server output they feed, CPU and memory
// readings, and the main of those that build a window.
#include <QApplication>
#include <QDir>
#include <QByteArray>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DialogSeam.h"
#include "IniFile.h"
#include "WindowParts.h"
#include "Workspace.h"
#include "tarnwickUtils.h"
#include "tarnwickmain.h"

namespace bench {

// Coloured server output, as lines of words.
//   everyWords = 0: like a coloured MUD: half the lines carry one coloured span (a name,
//                   an exit), some two; about one escape sequence per 45 bytes.
//   everyWords = 4: stress: an SGR change before one word in four, one per ~26 bytes.
inline QByteArray colouredOutput(qsizetype size, int everyWords = 4)
{
    static const char* const codes[] = {"\x1b[1;31m", "\x1b[32m", "\x1b[1;33m", "\x1b[34m", "\x1b[0;36m", "\x1b[4m"};
    static const char* const words[] = {"The", "First", "Room", "is", "dark", "and", "#12:tell", "says,", "\"hello\"",
                                        "players", "here", "=>", "{1, 2, 3}"};
    QRandomGenerator rng(42);
    QByteArray out;
    out.reserve(size + 256);
    while (out.size() < size) {
        const int wordsInLine = 6 + rng.bounded(9);
        // Which words start a coloured span in this line.
        int spanA = -1, spanB = -1;
        if (everyWords == 0) {
            const int r = rng.bounded(100);
            if (r < 65)
                spanA = rng.bounded(wordsInLine);
            if (r < 15)
                spanB = rng.bounded(wordsInLine);
        }
        for (int i = 0; i < wordsInLine; ++i) {
            const bool colour = everyWords ? rng.bounded(everyWords) == 0 : (i == spanA || i == spanB);
            if (colour)
                out += codes[rng.bounded(int(std::size(codes)))];
            out += words[rng.bounded(int(std::size(words)))];
            if (colour && !everyWords)
                out += "\x1b[0m";
            out += i + 1 < wordsInLine ? " " : "\r\n";
        }
    }
    out.truncate(size);
    return out;
}

// What an evaluation that prints a big list sends: one line, no break until the end.
inline QByteArray longLine(qsizetype size)
{
    QByteArray out = "=> {";
    out.reserve(size + 64);
    for (int i = 0; out.size() < size - 2; ++i)
        out += i % 3 ? "#" + QByteArray::number(i) + ", " : "\"item " + QByteArray::number(i) + "\", ";
    out.truncate(size - 2);
    return out + "\r\n";
}

inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline size_t heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

inline size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// Runs the event loop for a while; returns the CPU seconds it took.
inline double idle(int ms)
{
    const double before = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return cpuSeconds() - before;
}

// A shown main window whose queue timer the benchmark drives, with nothing deferred.
inline std::unique_ptr<TfrmTarnwickMain> newWindow()
{
    // No session of an earlier benchmark's window comes back.
    QDir(AppDataFolder() + QStringLiteral("/sessions")).removeRecursively();
    auto w = std::make_unique<TfrmTarnwickMain>();
    WindowParts(w.get()).queueTimer()->stop();
    w->Stream().ClearDeferred();
    w->resize(1200, 800);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

// Points the window at a server on this machine and connects.
inline void connectTo(TfrmTarnwickMain& w, quint16 port)
{
    w.Settings()->WriteString(QStringLiteral("Connection"), QStringLiteral("Server"),
                              QStringLiteral("127.0.0.1:%1").arg(port));
    w.ConnectWithSettings();
}

// Sends all of data on a socket; false when the peer went away first.
inline bool sendAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

// The main of a benchmark that builds windows: offscreen unless a platform is
// chosen, its own data folder, and never a real dialog.
inline int RunWindowBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrCancel, {}}; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

// The soak's entry: as the driver (a random programming day against the real
// server given), or, started again by the driver, as the window's process.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <random>

#include "RealServer.h"
#include "SoakDriver.h"
#include "WindowHost.h"

namespace {

// What the real suite uses for "skipped".
constexpr int kSkipped = 77;

// Returns the text after "--NAME=" in the first argument that starts with it, skipping argv[0];
// for example name "seed" and argument "--seed=42" give "42". No match gives an empty QString, so
// "--seed=" with nothing after it reads the same as no option at all.
QString Option(int argc, char** argv, const char* name)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.constData(), size_t(prefix.size())) == 0)
            return QString::fromLocal8Bit(argv[i] + prefix.size());
    }
    return {};
}

// Only an exact "--NAME" argument counts, so "--window=1" or "--windows" is not the flag.
bool Flag(int argc, char** argv, const char* name)
{
    const QByteArray flag = QByteArray("--") + name;
    for (int i = 1; i < argc; ++i) {
        if (flag == argv[i])
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The window's process is chosen before any application object exists here; QT_QPA_PLATFORM
    // must be set before a QApplication is constructed for Qt to use the offscreen platform.
    if (Flag(argc, argv, "window")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return RunWindowProcess(argc, argv, Option(argc, argv, "control"));
    }
    // The driver side needs no widgets, only an event loop and the application's file path.
    QCoreApplication app(argc, argv);
    if (Flag(argc, argv, "help")) {
        std::printf("tarnwick_soak --server=127.0.0.1:PORT [--minutes=M] [--seed=N] [--name=SERVER] [--work=DIR] [--keep-going]\n"
                    "tarnwick_soak --server=127.0.0.1:PORT --scenario=NAME\n"
                    "A random programming day of the window against a real MOO server with LambdaCore\n"
                    "(the soak logs in as the wizard and makes players and objects), or one fixed scenario:\n  %s\n",
                    qPrintable(SoakDriver::Scenarios().join(QStringLiteral(", "))));
        return 0;
    }
    // A value here is the reason no usable server address was given; 77 then tells the suite the
    // soak was skipped, not failed.
    if (const std::optional<QString> why = RealServer::ReadAddress(argc, argv)) {
        std::fprintf(stderr, "Soak skipped: %s\n", qPrintable(*why));
        return kSkipped;
    }
    SoakOptions options;
    options.address = RealServer::Address();
    options.serverName = Option(argc, argv, "name");
    if (options.serverName.isEmpty())
        options.serverName = QStringLiteral("MOO");
    const QString minutes = Option(argc, argv, "minutes");
    options.minutes = minutes.isEmpty() ? 3.0 : minutes.toDouble();
    const QString seed = Option(argc, argv, "seed");
    // Without --seed a seed below 1000000 is drawn and printed below, so a run can be repeated
    // with --seed; unreadable text gives 0.
    options.seed = seed.isEmpty() ? std::random_device{}() % 1000000 : seed.toULongLong();
    options.keepGoing = Flag(argc, argv, "keep-going");
    // The driver can start this same executable again with --window to get the window's process.
    options.self = QCoreApplication::applicationFilePath();
    options.workDir = Option(argc, argv, "work");
    if (options.workDir.isEmpty()) {
        // QTemporaryDir replaces XXXXXX to make a new unique directory; mkpath below then only
        // matters for a --work directory that does not exist yet.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tarnwick-soak-XXXXXX"));
        dir.setAutoRemove(false); // the log and the window's data stay for a look afterwards
        options.workDir = dir.path();
    }
    QDir().mkpath(options.workDir);
    std::printf("Soak of %s at %s, seed %llu, %.1f minutes, in %s\n", qPrintable(options.serverName), qPrintable(options.address),
                static_cast<unsigned long long>(options.seed), options.minutes, qPrintable(options.workDir));
    // Flushed so this line comes out before anything the driver or its child process prints.
    std::fflush(stdout);
    SoakDriver driver(options);
    const QString scenario = Option(argc, argv, "scenario");
    // --scenario runs one named fixed scenario instead of the random day; either result is the
    // exit status.
    return scenario.isEmpty() ? driver.Run() : driver.RunScenario(scenario);
}

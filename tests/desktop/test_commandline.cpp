// The program's command line, run as a user would run it. Without a display or a
// platform, --help, --version and a mistyped option must still be answered: the
// program gets no GUI to open a window with, so an attempt to start one fails the row.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    QStringList args;
    int exitCode;
    QString out;    // the whole of stdout, or empty to skip
    QStringList outHas;
    QStringList errHas;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const QString version = QStringLiteral("Tarnwick " EXPECTED_VERSION "\n");
const QString tryHelp = QStringLiteral("Try 'tarnwick --help'");

const Case cases[] = {
    {"version", {"--version"}, 0, version, {}, {}},
    {"version_short", {"-v"}, 0, version, {}, {}},
    {"help", {"--help"}, 0, {}, {"Usage:", "-h, --help", "-v, --version"}, {}},
    {"help_short", {"-h"}, 0, {}, {"Usage:", "-v, --version"}, {}},
    {"unknown_long", {"--frobnicate"}, 2, {}, {}, {"Unknown option 'frobnicate'.", tryHelp}},
    {"unknown_short", {"-x"}, 2, {}, {}, {"Unknown option 'x'.", tryHelp}},
    {"unknown_beats_version", {"--version", "--frobnicate"}, 2, {}, {}, {"Unknown option 'frobnicate'."}},
    {"stray_argument", {"notes.txt"}, 2, {}, {}, {"Unexpected argument 'notes.txt'.", tryHelp}},
    // Qt's own options stay available: the GUI application takes them, then ours are answered.
    {"qt_option_then_version", {"-platform", "offscreen", "--version"}, 0, version, {}, {}},
    {"qt_option_then_unknown", {"-platform", "offscreen", "--frobnicate"}, 2, {}, {}, {"Unknown option 'frobnicate'."}},
    {"qt_option_then_stray", {"-platform", "offscreen", "notes.txt"}, 2, {}, {}, {"Unexpected argument 'notes.txt'."}},
};

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, AnswersWithoutOpeningAWindow)
{
    const Case& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(var));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNWICK_EXE), c.args);
    ASSERT_TRUE(p.waitForStarted());
    // A program that opened its window would run until killed.
    if (!p.waitForFinished(60'000)) {
        p.kill();
        p.waitForFinished();
        FAIL() << "still running: a window opened";
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), c.exitCode) << err.toStdString();
    if (!c.out.isEmpty()) {
        EXPECT_EQ(out, c.out);
    }
    for (const QString& s : c.outHas)
        EXPECT_TRUE(out.contains(s)) << "stdout lacks " << s.toStdString() << ":\n" << out.toStdString();
    for (const QString& s : c.errHas)
        EXPECT_TRUE(err.contains(s)) << "stderr lacks " << s.toStdString() << ":\n" << err.toStdString();
    // Answers go to stdout, complaints to stderr, never both.
    if (c.exitCode == 0) {
        EXPECT_FALSE(err.contains(tryHelp));
    } else {
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Args, CommandLine, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The window against the real server: logging in, commands and their replies,
// a connection without telnet, and tracebacks reaching the resting examiner.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpSocket>

#include "IniFile.h"
#include "RealWindowTest.h"
#include "TerminalPane.h"

namespace {

// The fixture adds nothing to RealWindowTest; each test starts its own logged-in window and reads
// it through the inherited helpers.
class RealSessionTest : public RealWindowTest {};

TEST_F(RealSessionTest, LogsInAsTheWizardFromTheProtectedLogin)
{
    StartLoggedIn();
    // The room's description comes from the database after the server's own
    // line, and may arrive a moment later.
    const int room = WaitForTerminalLine(QStringLiteral("The First Room"));
    const QStringList lines = TerminalLines();
    const std::string shown = lines.join(QLatin1Char('\n')).toStdString();
    // The welcome line is matched by its ending, so text before it on the same line still counts,
    // and the loop stops at the first such line.
    int welcome = -1;
    for (int i = 0; i < lines.size() && welcome < 0; ++i) {
        if (lines[i].endsWith(QLatin1String("Welcome to the LambdaCore database.")))
            welcome = i;
    }
    // The order checked is welcome, then "*** Connected ***", then the room's name on the very
    // next line; a room line arriving later but further down fails the equality.
    const int connected = lines.indexOf(QStringLiteral("*** Connected ***"));
    ASSERT_GE(welcome, 0) << shown;
    ASSERT_GT(connected, welcome) << shown;
    EXPECT_EQ(room, connected + 1) << shown;
    EXPECT_EQ(Reading(), Reader::Resting);

    // The server knows this connection as the wizard.
    const int from = TerminalLines().size();
    Type(QStringLiteral(";player.name"));
    EXPECT_GE(WaitForTerminalLine(QStringLiteral("=> \"Wizard\""), from), 0);

    // The login went out privately and stays protected at rest.
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral(";player.name")});
    // No debug line may carry the wizard's name, so the login text must not leak into the debug
    // log either.
    for (const QString& line : DebugLines())
        EXPECT_FALSE(line.contains(QStringLiteral("Wizard"))) << line.toStdString();
    // The ini must hold the protected-login key but not the plain "connect Wizard" text.
    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("LoginProtected=")));
    EXPECT_FALSE(ini.contains(QStringLiteral("connect Wizard")));
}

// The reply lines are the last lines of the answer; the test finds the last of them and checks the
// whole run that ends there.
struct CommandCase {
    const char* name;
    const char* command;
    std::vector<const char*> reply; // the lines that end the reply, in order
};

// Gives googletest the case's name for its messages instead of a dump of the struct.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealCommandTest : public RealWindowTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RealCommandTest, ReplyArrivesAsWholeLinesWithoutEcho)
{
    const CommandCase& c = GetParam();
    StartLoggedIn();
    const int from = TerminalLines().size();
    const QString command = QString::fromLatin1(c.command);
    Type(command);
    const QString last = QString::fromLatin1(c.reply.back());
    const int end = WaitForTerminalLine(last, from);
    ASSERT_GE(end, 0) << TerminalLines().mid(from).join(QLatin1Char('\n')).toStdString();
    QStringList expected;
    for (const char* l : c.reply)
        expected << QString::fromLatin1(l);
    const int start = end - int(expected.size()) + 1;
    ASSERT_GE(start, from);
    EXPECT_EQ(TerminalLines().mid(start, expected.size()), expected);
    EXPECT_FALSE(TerminalLines().mid(from).contains(command)); // the server does not echo
    EXPECT_EQ(HistoryLines().last(), command);
    EXPECT_TRUE(commandLine()->text().isEmpty());
}

// Each instance is named after its row's name field, so "look" runs as
// Table/RealCommandTest.ReplyArrivesAsWholeLinesWithoutEcho/look.
INSTANTIATE_TEST_SUITE_P(
    Table, RealCommandTest,
    ::testing::Values(CommandCase{"eval", ";1+1", {"=> 2"}},
                      CommandCase{"eval_list", ";{1, \"two\", #3}", {"=> {1, \"two\", #3}"}},
                      CommandCase{"look", "look", {"The First Room", "This is all there is right now."}},
                      CommandCase{"unknown_verb", "frobnicate", {"I don't understand that."}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RealSessionTest, QueuedCommandsLeaveOnePerTickAndAnswerInOrder)
{
    StartLoggedIn();
    const int from = TerminalLines().size();
    // Both commands are queued before any tick, so only the ticks decide when each leaves.
    w->QueueCommand(QStringLiteral(";\"first\""));
    w->QueueCommand(QStringLiteral(";\"second\""));
    TickSecond();
    const int first = WaitForTerminalLine(QStringLiteral("=> \"first\""), from);
    ASSERT_GE(first, 0);
    // After one tick exactly one command is still queued, which shows a single command leaves per
    // tick.
    EXPECT_EQ(w->Stream().Queued().size(), 1);
    TickSecond();
    const int second = WaitForTerminalLine(QStringLiteral("=> \"second\""), from);
    EXPECT_GT(second, first);
    EXPECT_EQ(HistoryLines(), (QStringList{";\"first\"", ";\"second\""}));
}

// The server negotiates nothing: no telnet command reaches the decoder, nothing
// is answered, and the terminal holds only the server's printable text.
TEST_F(RealSessionTest, TheConnectionStaysFreeOfTelnet)
{
    StartLoggedIn();
    const int from = TerminalLines().size();
    Type(QStringLiteral(";1+1"));
    Type(QStringLiteral("look"));
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("This is all there is right now."), from), 0);

    // Exactly the login and the two commands went out, nothing more.
    EXPECT_EQ(rw->bytesSent, qint64(sizeof("connect Wizard\n;1+1\nlook\n") - 1));
    // Debug lines starting with any of these forms would mean a telnet command was seen or
    // answered.
    static const char* const telnetForms[] = {"Cmd=", "WILL ", "WON'T ", "DO ", "DON'T "};
    for (const QString& line : DebugLines()) {
        for (const char* form : telnetForms)
            EXPECT_FALSE(line.startsWith(QLatin1String(form))) << line.toStdString();
    }
    // The decoder must end with no half-read IAC or escape sequence and no options counted.
    EXPECT_FALSE(w->Decoder().isIAT);
    EXPECT_FALSE(w->Decoder().isEsc);
    EXPECT_EQ(w->Decoder().optioncount, 0);
    // A default-constructed OutputStyle is the baseline; any colour or font change from an escape
    // sequence would differ from it.
    const OutputStyle plain;
    EXPECT_EQ(w->Style().myfontcolor, plain.myfontcolor);
    EXPECT_EQ(w->Style().mycolor, plain.mycolor);
    EXPECT_EQ(w->Style().myfontStyle, plain.myfontStyle);
    const QString text = terminal()->toPlainText();
    for (const QChar ch : text) {
        // Only 0x20 to 0x7e and newline pass, so a carriage return, tab or control byte left in
        // the pane fails with its code.
        const bool printable = ch.unicode() >= 0x20 && ch.unicode() < 0x7f;
        EXPECT_TRUE(printable || ch == QLatin1Char('\n')) << "code " << int(ch.unicode());
    }
}

struct TracebackCase {
    const char* name;
    // The "%1" placeholder is replaced in both the command and the expected lines with the
    // Widget's object number taken from RealServer::Made().
    const char* command; // "%1" is the Widget's object number
    std::vector<const char*> lines; // from the first line on; "..." stands for further caller lines
};

void PrintTo(const TracebackCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealTracebackTest : public RealWindowTest, public ::testing::WithParamInterface<TracebackCase> {};

// Every line of a traceback reaches the resting examiner, in the order sent.
TEST_P(RealTracebackTest, TracebackLinesReachTheRestingExaminerInOrder)
{
    const TracebackCase& c = GetParam();
    const QString widget = RealServer::Made().widget;
    StartLoggedIn();
    ASSERT_EQ(Reading(), Reader::Resting);
    // While tapped, the window records each line the examiner receives together with the reader
    // state at that moment; the tap is removed once the end line has been recorded.
    rw->TapExaminer();
    Type(QString::fromLatin1(c.command).replace(QLatin1String("%1"), widget));
    const QString endLine = QStringLiteral("(End of traceback)");
    ASSERT_TRUE(RealServer::WaitFor([&] {
        for (const RealWindow::Examined& e : rw->examined) {
            if (e.line == endLine)
                return true;
        }
        return false;
    })) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    rw->UntapExaminer();

    qsizetype first = -1;
    // The traceback's first line is the first examined line that starts with '#' and contains ",
    // line", which skips any earlier output.
    for (qsizetype i = 0; i < rw->examined.size() && first < 0; ++i) {
        if (rw->examined[i].line.startsWith(QLatin1Char('#')) && rw->examined[i].line.contains(QLatin1String(", line")))
            first = i;
    }
    ASSERT_GE(first, 0);
    QStringList got;
    // got takes each examined line, passed through RealServer::WithoutThisRemark, from that first
    // line up to and including "(End of traceback)", and each must have arrived while the reader
    // rested.
    for (qsizetype i = first; i < rw->examined.size(); ++i) {
        got << RealServer::WithoutThisRemark(rw->examined[i].line);
        EXPECT_EQ(rw->examined[i].reader, Reader::Resting) << rw->examined[i].line.toStdString();
        if (rw->examined[i].line == endLine)
            break;
    }
    // The expected lines, with "..." matching any run of further caller lines.
    qsizetype at = 0;
    for (const char* e : c.lines) {
        const QString expected = QString::fromLatin1(e).replace(QLatin1String("%1"), widget);
        if (expected == QLatin1String("...")) {
            // "..." skips caller lines but never past the last element of got; for got = [A, B,
            // "... called from x", "... called from y", "(End of traceback)"] with at = 2 it stops
            // at 4, leaving the end marker to be matched.
            while (at < got.size() - 1 && got[at].startsWith(QLatin1String("... called from ")))
                ++at;
            continue;
        }
        ASSERT_LT(at, got.size()) << "missing: " << expected.toStdString();
        EXPECT_EQ(got[at], expected);
        ++at;
    }
    // Every collected line must have been matched, so an extra line after the expected ones fails.
    EXPECT_EQ(at, got.size());

    // The user sees the same lines, in the same order, in the terminal pane.
    EXPECT_TRUE(RealServer::WaitFor([&] {
        QStringList shown;
        for (const QString& line : TerminalLines())
            shown << RealServer::WithoutThisRemark(line);
        // The terminal check finds the first traceback line among the shown lines and requires the
        // same number of lines after it to match in order.
        const qsizetype start = shown.indexOf(got.first());
        return start >= 0 && shown.mid(start, got.size()) == got;
    })) << TerminalLines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RealTracebackTest,
    ::testing::Values(TracebackCase{"eval_of_a_verb_call",
                                    ";%1:caller()",
                                    {"%1:failer, line 3:  Range error", "... called from %1:caller, line 2",
                                     "... called from #-1:Input to EVAL, line 3", "...", "(End of traceback)"}},
                      TracebackCase{"command_verb",
                                    "kaboom %1",
                                    {"%1:failer, line 3:  Range error", "... called from %1:caller, line 2",
                                     "... called from %1:kaboom, line 1", "(End of traceback)"}},
                      TracebackCase{"error_in_the_eval_itself",
                                    ";{1}[5]",
                                    {"#-1:Input to EVAL, line 3:  Range error", "...", "(End of traceback)"}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

/*
 * Tests that StreamDecoder turns raw server bytes into sink calls: telnet replies and debug notes,
 * escape commands, examined lines, flushed pending text and capture dumps. RecordingSink records
 * each callback as one readable string, so a test can compare the whole sequence of events at
 * once. Harness pairs that sink with a decoder and copies the window's order of a Feed followed by
 * a Flush for each piece. Many tests cut the input at every position into two pieces to check that
 * the decoder's state carries across a piece boundary. Hooks in the sink change decoder state
 * mid-piece, as the window's handlers do, and a differential test checks that Feed gives the same
 * events and state as feeding AddChar one byte at a time.
 */
#include "Clock.h"
#include "StreamDecoder.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

// Each value is narrowed through uchar, so 255 becomes byte 0xFF and 233 becomes 0xE9. A value
// above 255 would be cut to its low eight bits.
QByteArray B(std::initializer_list<int> codes)
{
    QByteArray out;
    for (int c : codes)
        out.append(char(uchar(c)));
    return out;
}

// Printable and unambiguous: a backslash is doubled, other non-ASCII shown as \xNN.
std::string show(const QString& s)
{
    std::string out;
    for (QChar ch : s) {
        const char16_t u = ch.unicode();
        if (u == u'\\') {
            out += "\\\\";
        } else if (u >= 32 && u < 127) {
            out += char(u);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, u < 256 ? "\\x%02X" : "\\u%04X", unsigned(u));
            out += buf;
        }
    }
    return out;
}

// Gives uppercase hex pairs separated by single spaces, with no space before the first pair. For
// example, B({255, 251, 1}) gives "FF FB 01", and an empty array gives an empty string.
std::string show(const QByteArray& bytes)
{
    std::string out;
    for (char c : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", unsigned(uchar(c)));
        out += buf;
    }
    return out;
}

// Records every call as one readable string, in order.
class RecordingSink : public DecoderSink {
public:
    // Holds one entry per callback, in call order, each prefixed by its kind (telnet, debug,
    // flush, esc, line, dump). Tests compare these entries exactly or filter them by prefix.
    std::vector<std::string> events;
    // Lets a hook reach the decoder that calls this sink. Harness sets it after construction,
    // because the decoder is built from the sink.
    StreamDecoder* dec = nullptr;
    // Each optional hook runs after the event is recorded, so a test can change decoder state from
    // inside a callback. An empty function means no hook.
    std::function<void(const QString&)> onLine;
    std::function<void()> onDump;
    std::function<void(const QByteArray&)> onTelnet;
    std::function<void(const QString&)> onFlush;

    void SendTelnet(const QByteArray& reply) override
    {
        events.push_back("telnet " + show(reply));
        if (onTelnet)
            onTelnet(reply);
    }
    void AddDebug(const QString& msg) override { events.push_back("debug " + show(msg)); }
    void FlushText(const QString& pending) override
    {
        events.push_back("flush " + show(pending));
        if (onFlush)
            onFlush(pending);
    }
    void ProcessEscape(QChar cmd, const QStringList& escparams) override
    {
        // The parameters are joined with '|', so an empty parameter stays visible: "[1||31]" is
        // three parameters with an empty middle one.
        events.push_back("esc " + show(QString(cmd)) + " [" + show(escparams.join(u'|')) + "]");
    }
    void ExamineLine(const QString& line) override
    {
        events.push_back("line " + show(line));
        if (onLine)
            onLine(line);
    }
    void ProcessDump() override
    {
        events.push_back("dump");
        if (onDump)
            onDump();
    }

    // Everything except the flushes, and the flushed text joined.
    std::vector<std::string> withoutFlushes() const
    {
        std::vector<std::string> out;
        // rfind(prefix, 0) == 0 is a starts-with test, because it only matches at position 0.
        // Flushes are left out because where a piece boundary falls changes how text is split
        // among flushes, while the other events must not depend on it.
        for (const auto& e : events)
            if (e.rfind("flush ", 0) != 0)
                out.push_back(e);
        return out;
    }
    std::string flushedText() const
    {
        std::string out;
        for (const auto& e : events)
            if (e.rfind("flush ", 0) == 0)
                out += e.substr(6);
        return out;
    }
};

// sink is declared before dec, so it already exists when dec{sink} is built and is destroyed after
// dec.
struct Harness {
    RecordingSink sink;
    StreamDecoder dec{sink};
    Harness() { sink.dec = &dec; }
    // One received piece as the window handles it: decode, then flush.
    void piece(const QByteArray& bytes, qint64 now = 1000)
    {
        // now becomes the piece time. The LastData test shows that lastdata takes this value when
        // text arrives.
        dec.Feed(bytes, now);
        dec.Flush();
    }
};

// Puts every decoder field that the differential test compares into one string, so a mismatch
// shows all fields side by side. Booleans print as 0 or 1.
std::string stateOf(const StreamDecoder& d)
{
    return "isIAT=" + std::to_string(d.isIAT) + " iatCMD=" + std::to_string(int(d.iatCMD))
        + " optioncount=" + std::to_string(d.optioncount) + " isEsc=" + std::to_string(d.isEsc)
        + " isCSI=" + std::to_string(d.isCSI) + " myparam=" + show(d.myparam)
        + " escparams=[" + show(d.escparams.join(u'|')) + "]/" + std::to_string(d.escparams.size())
        + " currenttext=" + show(d.currenttext) + " thisline=" + show(d.thisline)
        + " lastline=" + show(d.lastline) + " lastdata=" + std::to_string(d.lastdata)
        + " capture=" + std::to_string(d.capture) + " captureList=" + show(d.captureList);
}

// ---- telnet ---------------------------------------------------------------

struct TelnetCase {
    // debug is the text expected in the debug event. reply is the expected three-byte answer, or
    // empty when the command gets no answer.
    const char* name;
    QByteArray request;
    const char* debug;
    QByteArray reply; // empty: none
};

const std::vector<TelnetCase>& telnetCases()
{
    // Per the row names, 255 is IAC, 251 WILL, 252 WONT, 253 DO and 254 DONT. The expected answers
    // are: each DO gets WILL, each DONT gets WONT, each WONT gets DONT, and a WILL gets DO except
    // WILL 42, which gets DONT. Options 24, 31 and 34 get named debug text after DO. Every other
    // two-byte command, IAC IAC included, gives only "Cmd=N" and no reply.
    static const std::vector<TelnetCase> cases = {
        {"IAC WILL 1", B({255, 251, 1}), "WILL 1", B({255, 253, 1})},
        {"IAC WILL 42", B({255, 251, 42}), "WILL 42", B({255, 254, 42})},
        {"IAC WILL 41", B({255, 251, 41}), "WILL 41", B({255, 253, 41})},
        {"IAC WONT 31", B({255, 252, 31}), "WON'T 31", B({255, 254, 31})},
        {"IAC WONT 42", B({255, 252, 42}), "WON'T 42", B({255, 254, 42})},
        {"IAC DO 24", B({255, 253, 24}), "DO Terminal Type", B({255, 251, 24})},
        {"IAC DO 31", B({255, 253, 31}), "DO Negotiate Window Size", B({255, 251, 31})},
        {"IAC DO 34", B({255, 253, 34}), "DO Linemode", B({255, 251, 34})},
        {"IAC DO 1", B({255, 253, 1}), "DO 1", B({255, 251, 1})},
        {"IAC DO 42", B({255, 253, 42}), "DO 42", B({255, 251, 42})},
        {"IAC DONT 31", B({255, 254, 31}), "DON'T 31", B({255, 252, 31})},
        {"IAC DONT 24", B({255, 254, 24}), "DON'T 24", B({255, 252, 24})},
        // the option byte is never a command, an escape or a line end
        {"IAC WILL 255", B({255, 251, 255}), "WILL 255", B({255, 253, 255})},
        {"IAC DO 27", B({255, 253, 27}), "DO 27", B({255, 251, 27})},
        {"IAC DO 10", B({255, 253, 10}), "DO 10", B({255, 251, 10})},
        {"IAC DONT 0", B({255, 254, 0}), "DON'T 0", B({255, 252, 0})},
        {"IAC NOP 241", B({255, 241}), "Cmd=241", {}},
        {"IAC IAC", B({255, 255}), "Cmd=255", {}},
        {"IAC SE 240", B({255, 240}), "Cmd=240", {}},
        {"IAC GA 249", B({255, 249}), "Cmd=249", {}},
        {"IAC 27", B({255, 27}), "Cmd=27", {}},
        {"IAC LF", B({255, 10}), "Cmd=10", {}},
        {"IAC 0", B({255, 0}), "Cmd=0", {}},
    };
    return cases;
}

TEST(StreamDecoderTelnet, EveryRequestInOnePieceAndSplitAtEveryPosition)
{
    for (const TelnetCase& row : telnetCases()) {
        // The request sits between x and y inside one line. This also checks that the command
        // leaves no trace in the text: the line must be "xy" and the flushed text "xy\n".
        const QByteArray input = QByteArray("x") + row.request + QByteArray("y\n");
        std::vector<std::string> expected = {std::string("debug ") + row.debug};
        if (!row.reply.isEmpty())
            expected.push_back("telnet " + show(row.reply));
        expected.push_back("line xy");

        // cut runs from 0 to the size inclusive, so an empty first piece and an empty second piece
        // are both tried. Cuts inside the request leave the decoder mid-command at the piece
        // boundary. For "IAC WILL 1" the input is 6 bytes, which gives 7 splits.
        for (qsizetype cut = 0; cut <= input.size(); ++cut) {
            SCOPED_TRACE(std::string(row.name) + " split at " + std::to_string(cut));
            Harness h;
            h.piece(input.left(cut));
            h.piece(input.mid(cut));
            EXPECT_EQ(h.sink.withoutFlushes(), expected);
            EXPECT_EQ(h.sink.flushedText(), "xy\\x0A");
            // After the line feed, no command may still be pending and the line buffer must be
            // empty.
            EXPECT_FALSE(h.dec.isIAT);
            EXPECT_TRUE(h.dec.thisline.isEmpty());
        }
    }
}

TEST(StreamDecoderTelnet, RepliesAreThreeBytesAndAnsweredEveryTime)
{
    Harness h;
    // The same request twice gets two identical replies, so repeats are not suppressed. No flush
    // event appears, because no text was pending.
    h.piece(B({255, 253, 24, 255, 253, 24}));
    const std::vector<std::string> expected = {"debug DO Terminal Type", "telnet FF FB 18",
                                               "debug DO Terminal Type", "telnet FF FB 18"};
    EXPECT_EQ(h.sink.events, expected);
}

// A subnegotiation's data belongs to its option and never reaches the panes
// or the lines: ToastCore's MSSP table (control bytes and all) answers DO MSSP.
TEST(StreamDecoderTelnet, SubnegotiationDataIsNeverText)
{
    // The debug count of 48 is the data between the option byte and IAC SE: 1 + 8 + 1 + 28 + 1 + 7
    // + 1 + 1 bytes.
    const QByteArray mssp = B({255, 250, 70, 1}) + "codebase" + B({2}) + "\"LambdaMOO-ToastStunt 2.7.3\"" + B({1}) +
                            "players" + B({2}) + "0" + B({255, 240});
    struct Case {
        const char* name;
        QByteArray input;
        std::vector<std::string> expected;
        const char* text;
    };
    // In the second case the data is 0, a doubled 255 and 'x'. It is counted as 3 bytes, so IAC
    // IAC inside the data is one data byte. In the third case a WILL ends the subnegotiation after
    // one data byte and is then handled as an ordinary command with its reply. In the fourth case
    // the ESC sequence and LF are counted as data (5 bytes) and cause no escape or line event.
    const Case cases[] = {
        {"MSSP at the start of a line", mssp + "Welcome\r\n",
         {"debug SB 70 (48 bytes)", "line Welcome"}, "Welcome\\x0D\\x0A"},
        {"inside a line, data 255 doubled", QByteArray("ab") + B({255, 250, 24, 0, 255, 255, 'x', 255, 240}) + "cd\n",
         {"debug SB 24 (3 bytes)", "line abcd"}, "abcd\\x0A"},
        {"cut short by another command", B({255, 250, 24, 'x', 255, 251, 1}) + "ok\n",
         {"debug SB 24 cut short after 1 bytes", "debug WILL 1", "telnet FF FD 01", "line ok"}, "ok\\x0A"},
        {"an escape and a line feed inside are data", B({255, 250, 24, 27, '[', '1', 'm', 10, 255, 240}) + "z\n",
         {"debug SB 24 (5 bytes)", "line z"}, "z\\x0A"},
    };
    for (const Case& c : cases) {
        for (qsizetype cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(cut));
            Harness h;
            h.piece(c.input.left(cut));
            h.piece(c.input.mid(cut));
            EXPECT_EQ(h.sink.withoutFlushes(), c.expected);
            EXPECT_EQ(h.sink.flushedText(), c.text);
            // Whatever the split, no subnegotiation state is left open after the input.
            EXPECT_FALSE(h.dec.isSB);
        }
    }
}

// One that never ends cannot swallow the session: past 64 KiB it is text again.
TEST(StreamDecoderTelnet, ASubnegotiationThatNeverEndsIsCut)
{
    Harness h;
    // 64 * 1024 + 1 data bytes pass the 65536-byte limit named in the debug text. The expected
    // events show that the run ends as an empty examined line at its line feed, and "after" is
    // then decoded as a normal line.
    h.piece(B({255, 250, 24}) + QByteArray(64 * 1024 + 1, 'x') + "\nafter\n");
    const std::vector<std::string> expected = {"debug SB 24 longer than 65536 bytes: the rest is text", "line ",
                                               "line after"};
    EXPECT_EQ(h.sink.withoutFlushes(), expected);
}

// The text ab, then IAC WILL at the end of one piece; 1, cd and LF in the next.
TEST(StreamDecoderTelnet, CommandSplitAcrossPiecesInsideALine)
{
    Harness h;
    // The piece ends just after IAC WILL, so the decoder stays inside the command with optioncount
    // at 1. The option byte at the start of the next piece completes it.
    h.piece(QByteArray("ab") + B({255, 251}));
    EXPECT_TRUE(h.dec.isIAT);
    EXPECT_EQ(h.dec.optioncount, 1);
    h.piece(B({1}) + "cd\n");
    // "ab" is flushed at the end of the first piece, before its line is complete, yet the examiner
    // still sees the whole line "abcd". The second flush holds only what came after the command.
    const std::vector<std::string> expected = {"flush ab", "debug WILL 1", "telnet FF FD 01", "line abcd",
                                               "flush cd\\x0A"};
    EXPECT_EQ(h.sink.events, expected);
}

// ---- escape sequences -----------------------------------------------------

struct EscapeCase {
    const char* name;
    QByteArray input;
    std::vector<std::string> events; // with one Flush() after the input
    // Tells whether an escape sequence is still open when the input ends.
    bool escOpenAfter = false;
};

TEST(StreamDecoderEscape, Table)
{
    // The rows show these rules. Pending text is flushed right before each escape call. Parameters
    // split on ';', and empty ones are kept. '?', '$' and e-acute inside the parameters are
    // skipped. A letter ends the sequence and becomes the command, so in "12x34m" 'x' ends it and
    // "34m" is text. After ESC, a char other than '[' is dropped ("ESC ( B" leaves B as text). A
    // new ESC restarts an open sequence, an LF inside one is ignored, and a telnet command inside
    // one is handled while the sequence goes on.
    const std::vector<EscapeCase> cases = {
        {"A ESC [1;31m B", QByteArray("A\x1b[1;31mB"), {"flush A", "esc m [1|31]", "flush B"}},
        {"ESC [m", QByteArray("\x1b[m"), {"esc m []"}},
        {"ESC [;m", QByteArray("\x1b[;m"), {"esc m [|]"}},
        {"ESC [1;;31m", QByteArray("\x1b[1;;31m"), {"esc m [1||31]"}},
        {"ESC [?25h", QByteArray("\x1b[?25h"), {"esc h [25]"}},
        {"ESC [2J and ESC [1A", QByteArray("a\x1b[2Jb\x1b[1Ac"),
         {"flush a", "esc J [2]", "flush b", "esc A [1]", "flush c"}},
        {"ESC ( B drops (", QByteArray("a\x1b(B"), {"flush a", "flush B"}},
        {"ESC ESC [1m restarts", QByteArray("\x1b\x1b[1m"), {"esc m [1]"}},
        {"ESC [1 ESC [2m restarts", QByteArray("\x1b[1\x1b[2m"), {"esc m [2]"}},
        {"ESC [ LF m", B({27, 91, 10, 109}), {"esc m []"}},
        {"ESC [1$;31m skips $", QByteArray("\x1b[1$;31m"), {"esc m [1|31]"}},
        {"ESC [ e-acute 7m skips it", B({27, '[', 233, '7', 'm'}), {"esc m [7]"}},
        {"ESC [12x34m: x ends it", QByteArray("\x1b[12x34m"), {"esc x [12]", "flush 34m"}},
        {"ESC [1 IAC WILL 1 ;31m", QByteArray("\x1b[1") + B({255, 251, 1}) + ";31m",
         {"debug WILL 1", "telnet FF FD 01", "esc m [1|31]"}},
        {"ESC [ unfinished", QByteArray("ab\x1b[12;3"), {"flush ab"}, true},
        {"ESC at the end", QByteArray("ab\x1b"), {"flush ab"}, true},
    };
    for (const EscapeCase& row : cases) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.piece(row.input);
        EXPECT_EQ(h.sink.events, row.events);
        EXPECT_EQ(h.dec.isEsc, row.escOpenAfter);
        // Escape bytes never enter the line buffer, whether or not the sequence was finished.
        EXPECT_TRUE(h.dec.thisline.indexOf(QChar(27)) < 0);
    }
}

TEST(StreamDecoderEscape, UnfinishedSequenceCompletedByNextPiece)
{
    Harness h;
    // The piece ends inside the parameters: "12" is already in escparams and "3" waits in myparam
    // for more digits. The "1" at the start of the next piece extends it to 31.
    h.piece(QByteArray("ab\x1b[12;3"));
    EXPECT_EQ(h.dec.myparam, QStringLiteral("3"));
    EXPECT_EQ(h.dec.escparams, QStringList{QStringLiteral("12")});
    h.piece(QByteArray("1mcd"));
    const std::vector<std::string> expected = {"flush ab", "esc m [12|31]", "flush cd"};
    EXPECT_EQ(h.sink.events, expected);
    // After dispatch, escparams still holds the parameters of the sequence just handled, and only
    // myparam is cleared.
    EXPECT_EQ(h.dec.escparams, (QStringList{QStringLiteral("12"), QStringLiteral("31")}));
    EXPECT_TRUE(h.dec.myparam.isEmpty());
}

// ---- lines ----------------------------------------------------------------

struct LineCase {
    const char* name;
    QByteArray input;
    std::vector<std::string> lines;
    // Compared through show(), so the expected text spells control chars as \xNN.
    std::string thisline; // what waits for its line feed
};

TEST(StreamDecoderLines, Table)
{
    // The rows show these rules. The examined line drops trailing spaces, tabs and CR but keeps
    // leading blanks, an inner CR, control chars, DEL and NBSP. Only LF ends a line, so a CR right
    // after an LF begins the next line. Escape and telnet bytes inside a line are removed.
    const std::vector<LineCase> cases = {
        {"abc CR LF", QByteArray("abc\r\n"), {"line abc"}, ""},
        {"trailing blanks, tab, CR", QByteArray("x \t \r\n"), {"line x"}, ""},
        {"blank line", QByteArray("   \r\n"), {"line "}, ""},
        {"leading blanks kept", QByteArray("  x\n"), {"line   x"}, ""},
        {"CR inside kept", QByteArray("a\rb\n"), {"line a\\x0Db"}, ""},
        {"LF CR: CR starts the next line", QByteArray("a\n\rb"), {"line a"}, "\\x0Db"},
        {"control char inside kept", QByteArray("a\x01" "b\r\n"), {"line a\\x01b"}, ""},
        {"DEL at the end kept", QByteArray("abc\x7f\n"), {"line abc\\x7F"}, ""},
        {"NBSP at the end kept", B({'a', 160, 10}), {"line a\\xA0"}, ""},
        {"byte 233", B({'c', 'a', 'f', 233, 10}), {"line caf\\xE9"}, ""},
        {"empty lines", QByteArray("\n\n"), {"line ", "line "}, ""},
        {"text after the last LF waits", QByteArray("one\ntwo"), {"line one"}, "two"},
        {"escape inside a line", QByteArray("a\x1b[31mb\n"), {"line ab"}, ""},
        {"telnet inside a line", QByteArray("a") + B({255, 241}) + "b\n", {"line ab"}, ""},
    };
    for (const LineCase& row : cases) {
        SCOPED_TRACE(row.name);
        Harness h;
        // Only Feed is called here, because flushes play no part in these checks and thisline is
        // read straight after decoding.
        h.dec.Feed(row.input, 1);
        std::vector<std::string> lines;
        for (const auto& e : h.sink.events)
            if (e.rfind("line ", 0) == 0)
                lines.push_back(e);
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(show(h.dec.thisline), row.thisline);
    }
}

TEST(StreamDecoderLines, CrLfLineGoesToExaminerWithoutCrWhileTextKeepsBoth)
{
    Harness h;
    // The hook checks state at the moment ExamineLine runs: the CR is in currenttext and lastline,
    // the LF is not yet appended, and thisline is already cleared.
    h.sink.onLine = [&](const QString&) {
        // The line feed is not pending yet when the examiner runs.
        EXPECT_EQ(h.dec.currenttext, QStringLiteral("abc\r"));
        EXPECT_EQ(h.dec.lastline, QStringLiteral("abc\r"));
        EXPECT_TRUE(h.dec.thisline.isEmpty());
    };
    h.dec.Feed(QByteArray("abc\r\n"), 1);
    // After Feed returns, the LF has been appended to currenttext, but lastline keeps the CR. Only
    // the copy handed to the examiner is trimmed.
    EXPECT_EQ(h.dec.currenttext, QStringLiteral("abc\r\n"));
    EXPECT_EQ(h.dec.lastline, QStringLiteral("abc\r"));
    const std::vector<std::string> expected = {"line abc"};
    EXPECT_EQ(h.sink.events, expected);
}

TEST(StreamDecoderLines, Latin1ByteBecomesSameCodeChar)
{
    Harness h;
    // Byte 233 becomes the char U+00E9. Each byte maps to the char with the same code, as in
    // Latin-1, with no multi-byte decoding.
    h.piece(B({233}));
    ASSERT_EQ(h.dec.thisline.size(), 1);
    EXPECT_EQ(h.dec.thisline.at(0), QChar(0x00E9));
    const std::vector<std::string> expected = {"flush \\xE9"};
    EXPECT_EQ(h.sink.events, expected);
}

// ---- capture --------------------------------------------------------------

TEST(StreamDecoderCapture, MarkerInAnyCaseFiresOnItsLastAsteriskBeforeTheLineFeed)
{
    // The variants differ in case, have a leading quote, or have an escape or telnet command
    // inside the marker. The match is made on the text left after those are removed, ignoring
    // case.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"***FINISHED***", QByteArray("dump\r\n***FINISHED***\r\nafter\n")},
        {"***finished***", QByteArray("dump\r\n***finished***\r\nafter\n")},
        {"\"***Finished*** mid-line", QByteArray("dump\r\n\"***Finished***\r\nafter\n")},
        {"marker cut by an escape", QByteArray("dump\r\n***fini\x1b[1mshed***\r\nafter\n")},
        {"marker cut by telnet", QByteArray("dump\r\n***fini") + B({255, 241}) + "shed***\r\nafter\n"},
    };
    for (const auto& [name, input] : cases) {
        for (qsizetype cut = 0; cut <= input.size(); ++cut) {
            SCOPED_TRACE(std::string(name) + " split at " + std::to_string(cut));
            Harness h;
            // Capture is set directly, as if a command had started it. captureList collects text
            // while it is on.
            h.dec.capture = true;
            int dumps = 0;
            // The dump fires as the marker's last '*' arrives, before that char is added to
            // thisline and currenttext, which is why thisline ends with "shed**". captureList
            // already ends with the whole marker at that moment.
            h.sink.onDump = [&] {
                ++dumps;
                EXPECT_TRUE(h.dec.captureList.endsWith(QStringLiteral("***finished***"), Qt::CaseInsensitive));
                // the last asterisk is not in the line yet, and no line feed has come
                EXPECT_TRUE(h.dec.thisline.endsWith(QStringLiteral("shed**"), Qt::CaseInsensitive));
                EXPECT_FALSE(h.dec.currenttext.endsWith(QStringLiteral("***")));
            };
            h.piece(input.left(cut));
            h.piece(input.mid(cut));
            // Whatever the split, exactly one dump happens. captureList keeps the CR LF pairs and
            // the text after the marker, because this hook does not stop capture, but it never
            // holds ESC or 255.
            EXPECT_EQ(dumps, 1);
            EXPECT_FALSE(h.dec.captureList.contains(QChar(27)));
            EXPECT_FALSE(h.dec.captureList.contains(QChar(255)));
            EXPECT_TRUE(h.dec.captureList.startsWith(QStringLiteral("dump\r\n")));
            EXPECT_TRUE(h.dec.captureList.endsWith(QStringLiteral("\r\nafter\n")));
        }
    }
}

TEST(StreamDecoderCapture, NotCapturingCollectsNothing)
{
    Harness h;
    // capture starts false, so the marker alone neither collects text nor triggers a dump.
    h.piece(QByteArray("***finished***\n"));
    EXPECT_TRUE(h.dec.captureList.isEmpty());
    for (const auto& e : h.sink.events)
        EXPECT_NE(e, "dump");
}

// ---- flushing and lastdata ------------------------------------------------

TEST(StreamDecoderFlush, AtEachEscapeAndOnFlushOnly)
{
    Harness h;
    // With no Flush call, pending text reaches the sink only before an escape. "cd\nef" goes out
    // as one call across the line end, and two adjacent escapes cause no empty flush between them.
    // "gh\nij", after the last escape, stays pending.
    h.dec.Feed(QByteArray("ab\x1b[1mcd\nef\x1b[0m\x1b[mgh\nij"), 1);
    const std::vector<std::string> beforeFlush = {"flush ab", "esc m [1]", "line abcd", "flush cd\\x0Aef",
                                                  "esc m [0]", "esc m []", "line efgh"};
    EXPECT_EQ(h.sink.events, beforeFlush);
    EXPECT_EQ(h.dec.currenttext, QStringLiteral("gh\nij"));
    h.dec.Flush();
    EXPECT_EQ(h.sink.events.back(), "flush gh\\x0Aij");
    EXPECT_TRUE(h.dec.currenttext.isEmpty());
    const auto count = h.sink.events.size();
    // Flush with nothing pending makes no call, so FlushText is never handed empty text.
    h.dec.Flush();
    EXPECT_EQ(h.sink.events.size(), count) << "nothing pending, no call";
}

TEST(StreamDecoderFlush, PieceWithoutEscapeIsOneFlush)
{
    Harness h;
    h.piece(QByteArray("one\r\ntwo\r\nthree"));
    // With no escape in the piece, lines are examined as they end, but all of the text is shown by
    // the single flush at the end.
    const std::vector<std::string> expected = {"line one", "line two", "flush one\\x0D\\x0Atwo\\x0D\\x0Athree"};
    EXPECT_EQ(h.sink.events, expected);
}

TEST(StreamDecoderFlush, TextAddedByTheSinkDuringFlushIsKept)
{
    Harness h;
    // Text the sink appends to currenttext during FlushText is not lost. It stays pending and is
    // shown by the next flush, ahead of the newly fed "cd".
    h.sink.onFlush = [&](const QString&) { h.dec.currenttext += QStringLiteral("more"); };
    h.dec.Feed(QByteArray("ab"), 1);
    h.dec.Flush();
    EXPECT_EQ(h.dec.currenttext, QStringLiteral("more"));
    h.sink.onFlush = nullptr;
    h.dec.Feed(QByteArray("cd"), 1);
    h.dec.Flush();
    EXPECT_EQ(h.sink.events.back(), "flush morecd");
}

TEST(StreamDecoderLastData, SetFromThePieceTimeByTextOnly)
{
    struct Step {
        const char* name;
        QByteArray bytes;
        qint64 now;
        qint64 expected;
    };
    // lastdata starts at this value before any text has arrived.
    const qint64 zero = Clock::ZeroDateTime();
    // lastdata takes the piece time only when a text char arrives. Telnet and escape bytes, the
    // char dropped after "ESC (" and an LF inside an escape leave it unchanged, while a lone CR or
    // LF counts as text. For example, at 4000 the bytes ESC [ LF keep 3000, the time of "a".
    const std::vector<Step> steps = {
        {"telnet only", B({255, 253, 24, 255, 241}), 1000, zero},
        {"escape only", QByteArray("\x1b[1;31m"), 2000, zero},
        {"ESC ( drops (", QByteArray("\x1b("), 2500, zero},
        {"text", QByteArray("a"), 3000, 3000},
        {"LF inside an escape", B({27, 91, 10}), 4000, 3000},
        {"end of that escape", QByteArray("m"), 4500, 3000},
        {"CR alone", QByteArray("\r"), 5000, 5000},
        {"text then telnet", QByteArray("x") + B({255, 251, 1}), 6000, 6000},
        {"LF", QByteArray("\n"), 7000, 7000},
    };
    Harness h;
    EXPECT_EQ(h.dec.lastdata, zero);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Each step is its own piece, with s.now as its piece time.
        h.piece(s.bytes, s.now);
        EXPECT_EQ(h.dec.lastdata, s.expected);
    }
}

// ---- sink callbacks that change the decoder -------------------------------

TEST(StreamDecoderCallbacks, ExaminerStartsCaptureAndDumpStopsItInOnePiece)
{
    Harness h;
    QString captured;
    // The hooks act like a dump command: the examiner starts capture after the "@dump" line, and
    // the dump reads the list, stops capture and overwrites the list.
    h.sink.onLine = [&](const QString& line) {
        if (line == QStringLiteral("@dump")) {
            h.dec.capture = true;
            h.dec.captureList.clear();
        }
    };
    h.sink.onDump = [&] {
        captured = h.dec.captureList;
        h.dec.capture = false;
        h.dec.captureList = QStringLiteral("reset");
    };
    h.piece(QByteArray("pre\n@dump\nline1\r\n\"***finished***\r\nafter\n"));
    // The capture begins at "line1", so the LF that ended "@dump" is not recorded. It ends with
    // the marker's last asterisk, because capture stops inside the dump. "dump" comes before the
    // marker line is examined, and "after" is never captured.
    EXPECT_EQ(captured, QStringLiteral("line1\r\n\"***finished***"));
    EXPECT_FALSE(h.dec.capture);
    EXPECT_EQ(h.dec.captureList, QStringLiteral("reset"));
    const std::vector<std::string> expected = {"line pre", "line @dump", "line line1", "dump",
                                               "line \"***finished***", "line after"};
    EXPECT_EQ(h.sink.withoutFlushes(), expected);
}

TEST(StreamDecoderCallbacks, ExaminerReplacesLineAndPendingText)
{
    Harness h;
    h.sink.onLine = [&](const QString& line) {
        // Replacing thisline makes the next line examined as "PRE:tail". Replacing currenttext
        // makes the flush start from "[x]", and the LF of "reset" is appended after that
        // replacement, as the expected flush shows.
        if (line == QStringLiteral("reset")) {
            h.dec.thisline = QStringLiteral("PRE:");
            h.dec.currenttext = QStringLiteral("[x]");
            h.dec.lastline.clear();
        }
    };
    h.piece(QByteArray("reset\ntail\nend"));
    const std::vector<std::string> expected = {"line reset", "line PRE:tail", "flush [x]\\x0Atail\\x0Aend"};
    EXPECT_EQ(h.sink.events, expected);
    EXPECT_EQ(h.dec.lastline, QStringLiteral("PRE:tail"));
}

TEST(StreamDecoderCallbacks, EscapeHandlerMayChangeParameterList)
{
    struct ClearingSink : RecordingSink {
        void ProcessEscape(QChar cmd, const QStringList& escparams) override
        {
            // The events below still show the full lists, such as "[1|31]", so clearing
            // dec->escparams in the handler does not alter what it was handed. The second sequence
            // starts with only its own parameter.
            dec->escparams.clear(); // must not disturb the list we were handed
            RecordingSink::ProcessEscape(cmd, escparams);
        }
    } sink;
    StreamDecoder dec(sink);
    sink.dec = &dec;
    dec.Feed(QByteArray("\x1b[1;31m\x1b[4m"), 1);
    const std::vector<std::string> expected = {"esc m [1|31]", "esc m [4]"};
    EXPECT_EQ(sink.events, expected);
}

TEST(StreamDecoderCallbacks, BytesFedFromACallbackWaitForThePieceInHand)
{
    Harness h;
    h.sink.onLine = [&](const QString& line) {
        if (line == QStringLiteral("first"))
            h.dec.Feed(QByteArray("nested\n"), 2000);
    };
    h.dec.Feed(QByteArray("first\nsecond\n"), 1000);
    const std::vector<std::string> expected = {"line first", "line second", "line nested"};
    EXPECT_EQ(h.sink.events, expected);
    // lastdata ends at 2000 because the nested bytes are decoded last, and currenttext holds all
    // three lines in that order.
    EXPECT_EQ(h.dec.lastdata, 2000);
    EXPECT_EQ(h.dec.currenttext, QStringLiteral("first\nsecond\nnested\n"));
}

TEST(StreamDecoderCallbacks, AbandonedPieceStopsAfterTheCurrentChar)
{
    Harness h;
    // AbandonPiece, called from SendTelnet, stops decoding right after the option byte. "rest\n"
    // is dropped rather than kept, because the next piece gives the line "anext" from the "a" left
    // in thisline.
    h.sink.onTelnet = [&](const QByteArray&) { h.dec.AbandonPiece(); };
    h.piece(QByteArray("a") + B({255, 253, 24}) + "rest\n");
    EXPECT_EQ(h.dec.thisline, QStringLiteral("a"));
    EXPECT_EQ(h.sink.withoutFlushes(), (std::vector<std::string>{"debug DO Terminal Type", "telnet FF FB 18"}));
    h.sink.onTelnet = nullptr;
    h.piece(QByteArray("next\n"));
    EXPECT_EQ(h.sink.withoutFlushes().back(), "line anext");
}

// ---- fast path against the per-character machine --------------------------

// Bytes that make the states change often, plus plain text.
QByteArray randomInput(std::mt19937& rng, int size)
{
    // Some bytes appear twice, which doubles their chance of being picked.
    static const QByteArray interesting = B({255, 255, 251, 252, 253, 254, 241, 27, 27, '[', '[', ';', '1', '3', 'm',
                                             'm', 'J', '?', 10, 10, 13, '*', 'f', 'F', 'i', 'n', 's', 'h', 'e', 'd',
                                             '#', 'c', 'a', 'p', 233, 42, 24});
    QByteArray out;
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> pick(0, int(interesting.size()) - 1);
    while (out.size() < size) {
        // kind has ten equal outcomes: 0 gives a random byte, 1 the capture marker, 2 a run of
        // plain text, and 3 to 9 one byte from the table.
        switch (kind(rng)) {
        case 0: out.append(char(any(rng))); break;
        case 1: out.append("***finished***"); break;
        case 2: out.append("plain text run "); break;
        default: out.append(interesting.at(pick(rng))); break;
        }
    }
    return out;
}

// A line "#cap" starts a capture, the marker stops it: the fast path must
// notice state changed by callbacks in the middle of a piece.
void installCaptureToggle(RecordingSink& sink)
{
    // The hook matches "#cap" at the end of a line, so random text before it still starts a
    // capture. onDump only stops capture and leaves captureList for the state comparison.
    sink.onLine = [&sink](const QString& line) {
        if (line.endsWith(QStringLiteral("#cap"))) {
            sink.dec->capture = true;
            sink.dec->captureList.clear();
        }
    };
    sink.onDump = [&sink] { sink.dec->capture = false; };
}

TEST(StreamDecoderDifferential, FeedEqualsAddCharPerByte)
{
    // A fixed seed makes every round the same on each run, so a failure can be reproduced.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 400; ++round) {
        const QByteArray input = randomInput(rng, 1 + int(rng() % 3000));
        Harness fast, slow;
        installCaptureToggle(fast.sink);
        installCaptureToggle(slow.sink);
        // About one round in four begins with capture already on.
        const bool startCapturing = rng() % 4 == 0;
        fast.dec.capture = slow.dec.capture = startCapturing;

        qsizetype pos = 0;
        qint64 now = 1000;
        while (pos < input.size()) {
            // Each piece is 1 to 200 bytes long, cut short at the end of the input.
            const qsizetype len = std::min<qsizetype>(input.size() - pos, 1 + rng() % 200);
            const QByteArray piece = input.mid(pos, len);
            fast.dec.Feed(piece, now);
            fast.dec.Flush();
            // The slow side sets piecetime itself and widens each byte through uchar, as Feed
            // does, so both sides see the same chars and times.
            slow.dec.piecetime = now;
            for (char b : piece)
                slow.dec.AddChar(QChar(char16_t(uchar(b))));
            slow.dec.Flush();
            pos += len;
            now += 7;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        // ASSERT stops at the first round that differs. Both the event lists and every field in
        // stateOf must match.
        ASSERT_EQ(fast.sink.events, slow.sink.events);
        ASSERT_EQ(stateOf(fast.dec), stateOf(slow.dec));
    }
}

// ---- real server transcripts ----------------------------------------------

TEST(StreamDecoderGolden, TranscriptsGiveTheirLines)
{
    // Fails when no *.raw fixture is found, so an empty directory cannot pass.
    const QStringList names = QDir(FixturePath(QString())).entryList({QStringLiteral("*.raw")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile f(FixturePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();

        std::vector<std::string> expected;
        const QList<QByteArray> parts = raw.split('\n');
        // Each LF-ended part, minus one trailing CR and read as Latin-1, is an expected line. The
        // last part has no LF and must remain in thisline.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) { // the last part has no LF yet
            QByteArray line = parts.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            expected.push_back("line " + show(QString::fromLatin1(line)));
        }

        // pieces of uneven size, as a socket delivers them
        Harness h;
        // Piece lengths follow len * 3 % 97 + 1: 1, 4, 13, 40, 24, 73, 26, 79, 44 and so on,
        // always between 1 and 97.
        for (qsizetype pos = 0, len = 1; pos < raw.size(); pos += len, len = len * 3 % 97 + 1)
            h.piece(raw.mid(pos, len));
        EXPECT_EQ(h.sink.withoutFlushes(), expected);
        // Every byte of the fixture must be shown, in order and as Latin-1, however the pieces
        // fall.
        EXPECT_EQ(h.sink.flushedText(), show(QString::fromLatin1(raw)));
        EXPECT_EQ(h.dec.thisline, QString::fromLatin1(parts.last()));
    }
}

} // namespace

// ---- lines the examiner keeps out of the terminal ---------------------------

// Protocol lines ("#$...") wait for the examiner before any of them is shown:
// hidden, shown as another text, or shown as they came; other lines are not
// held at all. Split at every position, so a flush mid-line never shows part
// of a line that is then hidden.
TEST(StreamDecoderHeldLines, TheExaminerDecidesWhatOfAProtocolLineIsShown)
{
    struct Case {
        const char* name;
        QByteArray input;
        std::string shown;
    };
    // In the hidden case even the line's CR LF is not shown. In the second case the replacement
    // text stands in for the whole line, CR included, and only the LF is still shown.
    const Case cases[] = {
        {"hidden", "#$#mcp-negotiate-end key\r\nafter\n", "after\\x0A"},
        {"shown as the examiner says", "#$\"#$#quoted\r\nafter\n", "#$#quoted\\x0Aafter\\x0A"},
        {"a # line that is not #$ is shown as it comes", "#1 is the root\nafter\n", "#1 is the root\\x0Aafter\\x0A"},
        {"a lone #", "#\nafter\n", "#\\x0Aafter\\x0A"},
        {"an escape in a hidden line", "#$#x \x1b[1mbold\nafter\n", "after\\x0A"},
    };
    for (const Case& c : cases) {
        for (qsizetype cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(cut));
            Harness h;
            // HideLine keeps the line being examined out of the shown text. ShowLineAs shows the
            // given text in its place.
            h.sink.onLine = [&](const QString& line) {
                if (line.startsWith(QLatin1String("#$#")))
                    h.dec.HideLine();
                else if (line.startsWith(QLatin1String("#$\"")))
                    h.dec.ShowLineAs(line.mid(3));
            };
            h.piece(c.input.left(cut));
            h.piece(c.input.mid(cut));
            EXPECT_EQ(h.sink.flushedText(), c.shown);
        }
    }
}

// While holdLines is set every line waits, empty ones too: a text the server
// sends for editing never shows; what follows the stretch does.
TEST(StreamDecoderHeldLines, AHeldStretchHidesEveryLineOfIt)
{
    Harness h;
    // Once holdLines is set, each later line, the empty one included, is hidden until the "."
    // line, which is hidden too and ends the stretch. A line split across pieces ("more co" and
    // "de") is still held whole.
    h.sink.onLine = [&](const QString& line) {
        if (line.startsWith(QLatin1String("#$# edit"))) {
            h.dec.HideLine();
            h.dec.holdLines = true;
        } else if (h.dec.holdLines) {
            h.dec.HideLine();
            if (line == QLatin1String("."))
                h.dec.holdLines = false;
        }
    };
    h.piece("before\r\n#$# edit name: x upload: @set-note-text #1\r\ncode\r\n\r\n");
    h.piece("more co");
    h.piece("de\r\n.\r\nafter\r\n");
    EXPECT_EQ(h.sink.flushedText(), "before\\x0D\\x0Aafter\\x0D\\x0A");
    // HideLine outside the examiner does nothing.
    h.dec.HideLine();
    h.piece("shown\n");
    EXPECT_EQ(h.sink.flushedText(), "before\\x0D\\x0Aafter\\x0D\\x0Ashown\\x0A");
}

// A line kept out of the terminal is kept out of a dump's recording too.
TEST(StreamDecoderHeldLines, AHiddenLineIsNotRecorded)
{
    Harness h;
    h.dec.replyPrefix = QStringLiteral("=> {\"tw-1-");
    h.sink.onLine = [&](const QString& line) {
        if (line.startsWith(QLatin1String("=> {\"tw-1-")))
            h.dec.HideLine();
    };
    h.dec.capture = true;
    h.piece("@program #97:x\r\n=> {\"tw-1-5\", #97}\r\n=> 3\r\n");
    // The hidden line is missing from captureList along with its CR LF, while the lines around it
    // keep theirs.
    EXPECT_EQ(h.dec.captureList, QStringLiteral("@program #97:x\r\n=> 3\r\n"));
    EXPECT_EQ(h.sink.flushedText(), "@program #97:x\\x0D\\x0A=> 3\\x0D\\x0A");
}

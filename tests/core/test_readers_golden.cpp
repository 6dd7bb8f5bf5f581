// The real server transcripts through the conversation router itself: each
// command of the transcript starts what it stands for, each received line
// goes to the router, and the log holds what the router asked the window to
// do. Each transcript gives one log, compared with tests/data/expected/.
// TARNWICK_REGENERATE=1 rewrites the expected files; read each one against
// the transcript's note before committing it.
#include "ReaderTestHelpers.h"
#include "CompileReply.h"
#include "DumpSplitter.h"
#include "ConversationRouter.h"
#include "RecordingEffects.h"
#include "FetchReply.h"
#include "MooValue.h"
#include "Traceback.h"
#include "TextCodec.h"
#include "UploadBuilder.h"
#include "VerbList.h"
#include "VerbsReply.h"
#include "Transcript.h"

#include <QLocale>

#include <gtest/gtest.h>

using transcript::Show;

namespace {

using readertest::OpenAtEnd;

// The verb list follows the user's locale ("#5:" and "#59:" change places
// between locales); the expected files are in the C locale's order.
[[maybe_unused]] const bool kCLocale = [] {
    QLocale::setDefault(QLocale::c());
    return true;
}();

std::string ParamName(const ::testing::TestParamInfo<const char*>& p)
{
    std::string name = p.param;
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

QString YesNo(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

// Drives the real router with a transcript: each command the client sent
// starts the conversation it stands for (a queued command of ours leaves
// when the transcript sends it), and each received line goes to the router.
class ConversationDriver {
public:
    // Fetches the router starts by itself are named as the recordings' were.
    ConversationDriver() : decoder(sink), router(decoder, fx) { router.SetFetchTokens(QStringLiteral("tw-0000abcd-"), 100); }

    void Sent(const QString& cmd)
    {
        if (uploading) { // the lines of an upload, up to its "."
            upload << cmd;
            if (cmd == QLatin1String(".")) {
                uploading = false;
                router.Uploaded(++uploads, upload.join(QLatin1Char('\n')));
            }
            return;
        }
        fx.add(QStringLiteral("> ") + cmd);
        if (cmd.startsWith(QLatin1String("connect "))) {
            router.LoggedIn();
        } else if (cmd.startsWith(QLatin1String("@verbs"))) {
            router.GetVerbs(cmd.mid(7));
            Leave(cmd);
        } else if (cmd.startsWith(QLatin1Char(';')) && cmd.endsWith(QLatin1String(".name"))) {
            // Recorded before names were asked by token: the router asks its
            // own way, and the untokened reply is nobody's.
            const QString obj = cmd.mid(1, cmd.size() - 6);
            if (!LeaveName(obj)) {
                router.CheckName(obj);
                LeaveName(obj);
            }
        } else if (cmd.startsWith(QLatin1String(";{\"")) && cmd.endsWith(QLatin1String(".name ! ANY'}"))) {
            // The program's name query, with the token the transcript's client gave it.
            const QString token = cmd.mid(3, cmd.indexOf(QLatin1Char('"'), 3) - 3);
            const qsizetype tick = cmd.indexOf(QLatin1Char('`'));
            const QString obj = cmd.mid(tick + 1, cmd.indexOf(QLatin1String(".name"), tick) - tick - 1);
            router.SetFetchTokens(token.left(token.lastIndexOf(QLatin1Char('-')) + 1),
                                  token.mid(token.lastIndexOf(QLatin1Char('-')) + 1).toInt() - 1);
            router.CheckName(obj);
            LeaveName(obj);
        } else if (cmd.startsWith(QLatin1String(";;try o = "))) {
            // The program's fetch, with the token the transcript's client gave it.
            const qsizetype quote = cmd.indexOf(QLatin1String("return {\"")) + 9;
            const QString token = cmd.mid(quote, cmd.indexOf(QLatin1Char('"'), quote) - quote);
            router.SetFetchTokens(token.left(token.lastIndexOf(QLatin1Char('-')) + 1),
                                  token.mid(token.lastIndexOf(QLatin1Char('-')) + 1).toInt() - 1);
            const qsizetype v = cmd.indexOf(QLatin1String("; v = ")) + 6;
            QString obj = cmd.mid(10, v - 16);
            if (obj.startsWith(QLatin1String("player:my_match_object(")))
                obj = ReadMooValue(QStringView(obj).mid(23))->AsStr();
            fx.online = true;
            router.Fetch(obj, ReadMooValue(QStringView(cmd).mid(v))->AsStr(), 0);
            fx.online = false;
            fx.add(QStringLiteral("  (the fetch above)"));
        } else if (cmd.startsWith(QLatin1String("@program "))) {
            uploading = true;
            upload = QStringList{cmd};
        }
    }

    void Received(const QString& line) { router.Examine(line); }

    QString Finish()
    {
        fx.add(QStringLiteral("verb list:"));
        for (const QString& e : router.Verbs())
            fx.add(QStringLiteral("  ") + e);
        fx.add(QStringLiteral("name list:"));
        for (const QString& n : router.Names().ToStrings())
            fx.add(QStringLiteral("  ") + n);
        return fx.log.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

private:
    // The name query of obj queued by the router leaves now.
    bool LeaveName(const QString& obj)
    {
        for (qsizetype i = 0; i < fx.queued.size(); ++i) {
            if (fx.queued.at(i).text.contains(QLatin1Char('`') + obj + QStringLiteral(".name ! ANY'"))) {
                router.Left(fx.queued.takeAt(i).tag, true, 0);
                return true;
            }
        }
        return false;
    }
    // A queued command of ours with this text leaves now.
    bool Leave(const QString& cmd)
    {
        for (qsizetype i = 0; i < fx.queued.size(); ++i) {
            if (fx.queued.at(i).text == cmd) {
                router.Left(fx.queued.takeAt(i).tag, true, 0);
                return true;
            }
        }
        return false;
    }

    transcript::LineSink sink;
    StreamDecoder decoder;
    RecordingEffects fx;
    ConversationRouter router;
    bool uploading = false;
    QStringList upload;
    quint64 uploads = 0;
};

QString RunConversation(const QList<transcript::Event>& events)
{
    ConversationDriver driver;
    for (const transcript::Event& e : events) {
        if (e.sent)
            driver.Sent(e.text);
        else
            driver.Received(e.text);
    }
    return driver.Finish();
}

class GoldenConversation : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenConversation, ReadersGiveTheExpectedLog)
{
    const QString name = QString::fromLatin1(GetParam());
    transcript::ExpectGolden(name + QStringLiteral(".txt"), RunConversation(transcript::Conversation(name)));
}

INSTANTIATE_TEST_SUITE_P(Transcripts, GoldenConversation,
                         ::testing::Values("b_verbs", "c4_fetch_eval", "d_eval_name", "e_program", "e3_compile_errors",
                                           "e5_verdicts", "e6_verdict_permission", "f_traceback",
                                           // verbs with unusual names, each fetched by its exact names
                                           "v4_verbnames_fetch", "toast/v4_verbnames_fetch",
                                           // ToastStunt: tracebacks with "(this == #N)" where this is the
                                           // verb's own object, error texts with details
                                           "toast/b_verbs", "toast/d_eval_name", "toast/e_program",
                                           "toast/e3_compile_errors", "toast/f_traceback"),
                         ParamName);

// The note of this transcript lists every command first and every received
// line after them (the client sent each upload and its listing at once).
// The window sends a fetch only after the verdict, so the conversation is
// rebuilt that way: each group of commands, then the received lines up to
// the end of its reply.
TEST(GoldenConversationSpecialLines, UploadsAndTheirListings)
{
    const QString name = QStringLiteral("e4_upload_special_lines");
    const QStringList lines = transcript::Lines(name);
    QList<QByteArray> sent = transcript::ReadFile(FixturePath(name + QStringLiteral(".sent"))).split('\n');
    ASSERT_TRUE(sent.last().isEmpty()); // the text after the last LF
    sent.removeLast();

    QList<transcript::Event> events;
    int received = 0, next = 0;
    auto receiveThrough = [&](const char* last) {
        while (received < lines.size()) {
            const QString line = lines.at(received);
            events << transcript::Event{false, line, received};
            ++received;
            if (line.startsWith(QLatin1String(last)))
                return;
        }
        ADD_FAILURE() << "no line beginning " << last;
    };
    auto sendThrough = [&](const char* last) {
        while (next < sent.size()) {
            const QByteArray cmd = sent.at(next++);
            events << transcript::Event{true, QString::fromLatin1(cmd), -1};
            if (cmd == last || (qstrlen(last) > 1 && cmd.startsWith(last))) // "." alone ends an upload
                return;
        }
        ADD_FAILURE() << "no command beginning " << last;
    };
    receiveThrough("You will probably");
    sendThrough("connect");
    receiveThrough("There is new news");
    for (const char* verdict : {"Verb programmed.", "Verb not programmed."}) {
        sendThrough(".");
        receiveThrough(verdict);
        sendThrough(";player:tell");
        receiveThrough("=> 0");
    }
    EXPECT_EQ(received, lines.size());
    EXPECT_EQ(next, sent.size());

    transcript::ExpectGolden(name + QStringLiteral(".txt"), RunConversation(events));
}

// ---- uploads: the builder gives the bytes the real client sent ------------

// The upload that stored the verb of e4 exactly as written: its code lines
// as the user typed them, before any dot was added.
TEST(GoldenUpload, SpecialLinesGoOutAsTheServerStoredThem)
{
    const QByteArray sent = transcript::ReadFile(FixturePath(QStringLiteral("e4_upload_special_lines.sent")));
    const QStringList tab = {
        QStringLiteral("@program #97:specials"),
        QStringLiteral("x = {1,"),
        QStringLiteral("@edit"),
        QStringLiteral("};"),
        QStringLiteral("y = 1"),
        QStringLiteral("?"),
        QStringLiteral("2 | 3;"),
        QStringLiteral("z = {"),
        QStringLiteral("@abort"),
        QStringLiteral("};"),
        QStringLiteral(".5;"),
        QStringLiteral("return 1;"),
        QStringLiteral("."),
    };
    const QByteArray upload = UploadBuilder::Build(tab);
    const qsizetype at = sent.indexOf("@program #97:specials\n");
    ASSERT_GE(at, 0);
    EXPECT_EQ(sent.mid(at, upload.size()).toStdString(), upload.toStdString());
}

// Each upload of e_program and e3 is the tab that holds its lines.
TEST(GoldenUpload, PlainUploadsEqualTheRecordedBytes)
{
    for (const char* name : {"e_program", "e3_compile_errors", "f_traceback"}) {
        SCOPED_TRACE(name);
        const QByteArray sent = transcript::ReadFile(FixturePath(QString::fromLatin1(name) + QStringLiteral(".sent")));
        const QList<QByteArray> commands = sent.split('\n');
        int uploads = 0;
        for (qsizetype i = 0; i < commands.size(); ++i) {
            if (!commands.at(i).startsWith("@program "))
                continue;
            QStringList tab;
            qsizetype j = i;
            for (; j < commands.size(); ++j) {
                tab << QString::fromLatin1(commands.at(j));
                if (commands.at(j) == ".")
                    break;
            }
            QByteArray recorded;
            for (qsizetype k = i; k <= j && k < commands.size(); ++k)
                recorded += commands.at(k) + '\n';
            EXPECT_EQ(UploadBuilder::Build(tab).toStdString(), recorded.toStdString());
            ++uploads;
        }
        EXPECT_GT(uploads, 0);
    }
}

// ---- dumps -----------------------------------------------------------------

// The recording of a dump as the decoder makes it: every character after the
// "@dump" command left, up to the marker's last asterisk.
QString Recording(const QString& name, int* linesBefore)
{
    const QList<transcript::Event> events = transcript::Conversation(name);
    int before = 0;
    for (const transcript::Event& e : events) {
        if (e.sent && e.text.startsWith(QLatin1String("@dump ")))
            break;
        if (!e.sent)
            ++before;
    }
    *linesBefore = before;

    transcript::LineSink sink;
    StreamDecoder dec(sink);
    QString recording;
    bool ended = false;
    sink.onLine = [&](const QString&) {
        if (sink.lines.size() == before) {
            dec.capture = true;
            dec.captureList.clear();
        }
    };
    sink.onDump = [&] {
        if (ended)
            return;
        ended = true;
        dec.capture = false;
        recording = dec.captureList;
    };
    if (before == 0)
        dec.capture = true;
    dec.Feed(transcript::Raw(name), 0);
    EXPECT_TRUE(ended) << name.toStdString() << ": no marker in the recording";
    return recording;
}

QString DumpLog(const QString& recording)
{
    QStringList log;
    log << QStringLiteral("recording: ") + QString::number(recording.size()) + QStringLiteral(" characters, ")
               + QString::number(SplitRecordingLines(recording).size()) + QStringLiteral(" lines, last line [")
               + Show(SplitRecordingLines(recording).value(SplitRecordingLines(recording).size() - 1))
               + QStringLiteral("]");
    for (const DumpBlock& b : SplitDump(recording)) {
        log << QStringLiteral("tab ") + Show(b.header.caption) + QStringLiteral(" entry=") + Show(b.Entry())
                   + QStringLiteral(" safe=") + YesNo(b.SafeToSend());
        for (const QString& l : b.lines)
            log << QStringLiteral("  | ") + Show(l);
    }
    return log.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

class GoldenDump : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenDump, BlocksGiveTheExpectedTabs)
{
    const QString name = QString::fromLatin1(GetParam());
    int before = 0;
    const QString recording = Recording(name, &before);
    EXPECT_TRUE(recording.endsWith(QLatin1String("\"***finished***")));
    transcript::ExpectGolden(name + QStringLiteral(".txt"), DumpLog(recording));

    // Each block's tab text, uploaded, is the block itself: what Compile
    // sends for an unchanged dumped tab is what the server listed, its
    // header as the server must read it.
    for (const DumpBlock& b : SplitDump(recording)) {
        QByteArray expected;
        for (const QString& l : b.lines)
            expected += TextCodec::ToSingleByte(&l == &b.lines.first() ? UploadBuilder::ServerHeader(l) : l) + '\n';
        EXPECT_EQ(UploadBuilder::Build(b.lines).toStdString(), expected.toStdString()) << b.Entry().toStdString();
    }

    // Read a piece at a time as the recording grows, the watch agrees with
    // a fresh reading of the whole prefix, and sees no block open at the end
    // (these recordings end after their last "." line).
    DumpBlockWatch watch;
    for (qsizetype n = 0; n <= recording.size(); n += 97) {
        const QStringView prefix = QStringView(recording).left(n);
        ASSERT_EQ(watch.Update(prefix), OpenAtEnd(prefix)) << "after " << n << " characters";
    }
    EXPECT_FALSE(watch.Update(recording));
}

INSTANTIATE_TEST_SUITE_P(Transcripts, GoldenDump,
                         ::testing::Values("g_dump_widget", "g_dump_thing", "toast/g_dump_widget", "toast/g_dump_thing",
                                           // the names before each block: pu*sh, *foo, "r s"
                                           "v2_verbnames_match", "toast/v2_verbnames_match"),
                         ParamName);

} // namespace

namespace {

// What the panes and the readers get of ToastCore's telnet: its IAC WILL MSSP
// at the start of the banner and of "*** Connected ***", and the MSSP table it
// sends when asked.
class TelnetSink : public DecoderSink {
public:
    QStringList lines;
    QString shown;
    QList<QByteArray> replies;
    void SendTelnet(const QByteArray& reply) override { replies << reply; }
    void AddDebug(const QString&) override {}
    void FlushText(const QString& pending) override { shown += pending; }
    void ProcessEscape(QChar, const QStringList&) override {}
    void ExamineLine(const QString& line) override { lines << line; }
    void ProcessDump() override {}
};

TEST(GoldenTelnet, ToastCoresNegotiationNeverReachesThePanesOrTheLines)
{
    for (const char* name : {"toastcore/a1_login_first", "toastcore/i_telnet", "toastcore/i2_telnet_answers"}) {
        SCOPED_TRACE(name);
        TelnetSink sink;
        StreamDecoder dec(sink);
        QByteArray raw = transcript::Raw(QString::fromLatin1(name));
        // i2's MSSP table answered the client's IAC DO MSSP: it comes whole here.
        dec.Feed(raw, 0);
        dec.Flush();
        for (const QChar ch : sink.shown)
            EXPECT_TRUE(ch == QLatin1Char('\r') || ch == QLatin1Char('\n') || (ch.unicode() >= 32 && ch.unicode() < 127))
                << "code " << int(ch.unicode());
        ASSERT_FALSE(sink.lines.isEmpty());
        EXPECT_EQ(sink.lines.first(), QStringLiteral("Welcome to the ToastCore database."));
        EXPECT_TRUE(sink.lines.contains(QStringLiteral("*** Connected ***")));
        EXPECT_TRUE(sink.lines.contains(QStringLiteral("#$#mcp version: 2.1 to: 2.1")));
        // Each IAC WILL MSSP is answered IAC DO MSSP, as every offer is.
        EXPECT_EQ(sink.replies.size(), raw.count(QByteArray("\xff\xfb" "F")));
        for (const QByteArray& r : sink.replies)
            EXPECT_EQ(r, QByteArray("\xff\xfd" "F"));
        EXPECT_FALSE(dec.isIAT);
        EXPECT_FALSE(dec.isSB);
    }
}

} // namespace

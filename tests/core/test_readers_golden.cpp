// The real server transcripts through the readers, the way the window's
// examiners meet them: a command installs its reader, the following lines go
// to it until its reply ends, then the resting reader (tracebacks) takes
// over. Each transcript gives one log, compared with tests/data/expected/.
// TARNWICK_REGENERATE=1 rewrites the expected files; read each one against
// the transcript's note before committing it.
#include "ReaderTestHelpers.h"
#include "CompileReply.h"
#include "DumpSplitter.h"
#include "FetchCollector.h"
#include "FetchReply.h"
#include "NameList.h"
#include "NameReply.h"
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

std::string ParamName(const ::testing::TestParamInfo<const char*>& p) { return p.param; }

QString YesNo(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

// The examiners of the window, reduced to their readers and a log.
class Examiners {
public:
    QStringList log;
    VerbList verbs;
    NameList names;

    void Sent(const QString& cmd)
    {
        if (m_uploading) { // the lines of an upload, up to its "."
            if (cmd == QLatin1String(".")) {
                m_uploading = false;
                m_exam = Exam::Compile;
            }
            return;
        }
        if (cmd == QLatin1String(";player:tell(\"***finished***\")"))
            return; // the marker command of a fetch (or of a test): no examiner of its own
        add(QStringLiteral("> ") + cmd);
        if (cmd.startsWith(QLatin1String("@verbs"))) {
            m_exam = Exam::Verbs;
        } else if (cmd.startsWith(QLatin1String("@list "))) {
            m_fetch.Start();
            m_exam = Exam::Fetch;
        } else if (cmd.startsWith(QLatin1Char(';')) && cmd.endsWith(QLatin1String(".name"))) {
            m_queries.Asked(cmd.mid(1, cmd.size() - 6));
            m_exam = Exam::Name;
        } else if (cmd.startsWith(QLatin1String("@program "))) {
            m_uploading = true;
        }
    }

    void Received(const QString& line)
    {
        switch (m_exam) {
        case Exam::Rest:
            rest(line);
            break;
        case Exam::Verbs:
            verbsReply(line);
            break;
        case Exam::Fetch:
            fetchReply(line);
            break;
        case Exam::Name:
            nameReply(line);
            break;
        case Exam::Compile:
            compileReply(line);
            break;
        }
    }

    QString Finish()
    {
        add(QStringLiteral("verb list:"));
        for (const QString& e : verbs)
            add(QStringLiteral("  ") + e);
        add(QStringLiteral("name list:"));
        for (const QString& n : names.ToStrings())
            add(QStringLiteral("  ") + n);
        return log.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

private:
    enum class Exam { Rest, Verbs, Fetch, Name, Compile };

    void add(const QString& s) { log << Show(s); }

    // The resting examiner follows tracebacks; caller lines are read here
    // as a double-click would read them.
    void rest(const QString& line)
    {
        if (IsTracebackFirstLine(line)) {
            const TracebackLine t = ReadTracebackFirstLine(line);
            add(QStringLiteral("  traceback: object=") + t.object + QStringLiteral(" verb=") + t.verb
                + QStringLiteral(" line=") + QString::number(t.lineNo) + QStringLiteral(" message=[") + t.message
                + QStringLiteral("] stack=[") + t.Summary() + QStringLiteral("] safe=") + YesNo(t.SafeToSend()));
        } else if (IsTracebackCallerLine(line)) {
            const TracebackLine t = ReadTracebackCallerLine(line);
            add(QStringLiteral("  caller: ") + (t.parsed ? QStringLiteral("object=") + t.object + QStringLiteral(" verb=")
                                                               + t.verb + QStringLiteral(" line=")
                                                               + QString::number(t.lineNo) + QStringLiteral(" safe=")
                                                               + YesNo(t.SafeToSend())
                                                         : QStringLiteral("no verb")));
        } else if (IsTracebackEnd(line)) {
            add(QStringLiteral("  end of traceback"));
        }
    }

    void verbsReply(const QString& line)
    {
        m_exam = Exam::Rest;
        const VerbsReply r = ReadVerbsReply(line);
        if (!r.isListing) {
            add(QStringLiteral("  Verb not found.\r\n") + line);
            return;
        }
        verbs.RemoveObject(r.object);
        for (const QString& e : r.Entries())
            verbs.Add(e);
        add(QStringLiteral("  listing of ") + r.object + QStringLiteral(" safe=") + YesNo(r.SafeToSend()) + QStringLiteral(": ")
            + r.Entries().join(QStringLiteral(" | ")));
    }

    void fetchReply(const QString& line)
    {
        const FetchCollector::Step step = m_fetch.Feed(line);
        if (step == FetchCollector::Step::Wait)
            return;
        if (step == FetchCollector::Step::Earlier) {
            add(QStringLiteral("  earlier reply passed over"));
            return;
        }
        m_exam = Exam::Rest;
        const FetchReply r = ReadFetchReply(m_fetch.Lines());
        switch (r.kind) {
        case FetchReply::Kind::NotDefined:
        case FetchReply::Kind::Refused:
            add(QStringLiteral("  ") + r.NotFoundMessage());
            return;
        case FetchReply::Kind::Verb:
            break;
        }
        add(QStringLiteral("  tab ") + r.Reference() + QStringLiteral(" safe=") + YesNo(r.SafeToSend()));
        for (const QString& l : r.lines)
            add(QStringLiteral("  | ") + l);
        verbs.Add(r.Reference());
    }

    void nameReply(const QString& line)
    {
        const NameReply r = ReadNameReply(line);
        if (r.kind == NameReply::Kind::Pass)
            return;
        const QString obj = m_queries.Answered();
        if (m_queries.Pending() == 0)
            m_exam = Exam::Rest;
        if (r.kind == NameReply::Kind::NotFound) {
            add(QStringLiteral("  Name not found. (") + obj + QStringLiteral(")"));
            return;
        }
        names.SetValue(obj, r.name);
        add(QStringLiteral("  name of ") + obj + QStringLiteral(" = [") + r.name + QStringLiteral("]"));
    }

    void compileReply(const QString& line)
    {
        const CompileLine c = ReadCompileLine(line);
        switch (c.kind) {
        case CompileLine::Kind::Error:
            add(QStringLiteral("  compile error on line ") + QString::number(c.line) + QStringLiteral(": [") + c.message
                + QStringLiteral("]"));
            break;
        case CompileLine::Kind::NotProgrammed:
            add(QStringLiteral("  not programmed"));
            m_exam = Exam::Rest;
            break;
        case CompileLine::Kind::Programmed:
            add(QStringLiteral("  programmed"));
            m_exam = Exam::Rest;
            break;
        case CompileLine::Kind::Other:
            break;
        }
    }

    Exam m_exam = Exam::Rest; // the login command installs the resting examiner
    bool m_uploading = false;
    FetchCollector m_fetch;
    NameQueries m_queries;
};

QString RunConversation(const QList<transcript::Event>& events)
{
    Examiners ex;
    for (const transcript::Event& e : events) {
        if (e.sent)
            ex.Sent(e.text);
        else
            ex.Received(e.text);
    }
    return ex.Finish();
}

class GoldenConversation : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenConversation, ReadersGiveTheExpectedLog)
{
    const QString name = QString::fromLatin1(GetParam());
    transcript::ExpectGolden(name + QStringLiteral(".txt"), RunConversation(transcript::Conversation(name)));
}

INSTANTIATE_TEST_SUITE_P(Transcripts, GoldenConversation,
                         ::testing::Values("b_verbs", "c_list", "c3_list_prep_header", "d_eval_name", "e_program",
                                           "e3_compile_errors", "f_traceback"),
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
    // sends for an unchanged dumped tab is what the server listed.
    for (const DumpBlock& b : SplitDump(recording)) {
        QByteArray expected;
        for (const QString& l : b.lines)
            expected += TextCodec::ToSingleByte(l) + '\n';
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

INSTANTIATE_TEST_SUITE_P(Transcripts, GoldenDump, ::testing::Values("g_dump_widget", "g_dump_thing"),
                         ParamName);

} // namespace

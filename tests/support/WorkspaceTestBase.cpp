/*
 * Drives a main window against a TestMooPeer that answers like a MOO server that stores verbs.
 * StartConnected and StartLoggedIn bring the window to a connected or logged-in state. Respond is
 * the peer's responder: it handles @program uploads, fetch and name queries, and scripted answers.
 * The Wait and ServerSends helpers serve the event loop until the window has taken or sent given
 * bytes. verbCode is shared by uploads and fetches, so what a test programs is what later fetches
 * return.
 */
#include "WorkspaceTestBase.h"

#include <QFile>
#include <QHash>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <utility>

#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "FetchCommand.h"
#include "TestPaths.h"
#include "TextCodec.h"

void WorkspaceTestBase::StartConnected()
{
    // Set before the window exists, so Respond answers the very first line the window sends.
    peer.SetResponder([this](const QByteArray& line) { return Respond(line); });
    // Written before NewWindow, so the new window starts with this server and login.
    WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\nLogin=connect Wizard\n");
    NewWindow();
    Tick(); // the start-up closure connects
    // Both ends must agree: the window reports a connection and the peer has accepted it.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
}

void WorkspaceTestBase::StartLoggedIn()
{
    StartConnected();
    // A failing ASSERT inside StartConnected only left that function, so this one stops here as
    // well.
    if (HasFatalFailure())
        return;
    TickSecond(); // the login leaves the queue
    // This is the last line of the default login reply, so the whole reply has been decoded.
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.startsWith("There is new news"); }));
    ASSERT_EQ(Reading(), Reader::Resting);
}

QByteArray WorkspaceTestBase::Respond(const QByteArray& line)
{
    // The server's @program reads lines up to "." (blanks after it allowed).
    if (inUpload) {
        currentUpload += line + '\n';
        if (line.trimmed() != ".")
            return {};
        inUpload = false;
        uploads << currentUpload;
        const QByteArray upload = std::exchange(currentUpload, {});
        if (uploadAnswers.empty()) {
            // A verb the server holds now holds what was programmed (its
            // @program strips one leading "." of a line, as the real one does).
            QStringList lines = QString::fromLatin1(upload).split(QLatin1Char('\n'));
            // "@program " is 9 characters, so mid(9) is the verb reference, for example "#97:foo".
            const QString ref = lines.first().mid(9).trimmed();
            {
                // The upload ends in "." and a newline, so the split leaves "." and then an empty
                // string. Size minus 3 drops those two and the header: "@program #97:foo\nreturn
                // 1;\n.\n" splits into 4 parts and keeps only "return 1;".
                QStringList code = lines.mid(1, lines.size() - 3);
                for (QString& l : code) {
                    if (l.startsWith(QLatin1Char('.')))
                        l.remove(0, 1);
                }
                verbCode[ref] = code;
            }
            return ProgrammedReply();
        }
        // Scripted answers are used oldest first, one for each finished upload.
        QByteArray a = uploadAnswers.front();
        uploadAnswers.pop_front();
        // A scripted "Verb programmed." stores the code as the real server would.
        if (storeScriptedPrograms && (a.contains("\nVerb programmed.") || a.startsWith("Verb programmed."))) {
            QStringList lines = QString::fromLatin1(upload).split(QLatin1Char('\n'));
            QStringList code = lines.mid(1, lines.size() - 3);
            for (QString& l : code) {
                if (l.startsWith(QLatin1Char('.')))
                    l.remove(0, 1);
            }
            verbCode[lines.first().mid(9).trimmed()] = code;
        }
        return a;
    }
    // The header line is kept as part of the upload, because the code above reads the verb
    // reference from it.
    if (line.startsWith("@program ")) {
        inUpload = true;
        currentUpload = line + '\n';
        return {};
    }
    // Exact scripted answers come before fetches, name queries and the defaults.
    if (commandAnswers.contains(line))
        return commandAnswers.value(line);
    if (const std::optional<FetchRequest> f = ParseFetch(QString::fromLatin1(line))) {
        const QString ref = f->obj + QLatin1Char(':') + f->verb;
        // Every fetch is logged, whether or not the verb is found; an unknown verb gets E_VERBNF.
        fetches << ref;
        if (!verbCode.contains(ref))
            return FetchError(f->token, QStringLiteral("E_VERBNF"));
        // The object number is the text after "#": "#97" gives 97.
        return FetchAnswer(f->token, f->obj.mid(1).toInt(), f->verb, verbCode.value(ref));
    }
    // Name queries as the real server answers them.
    static const QHash<QString, QString> byNumber = {{QStringLiteral("#97"), QStringLiteral("Widget")},
                                                     {QStringLiteral("#5"), QStringLiteral("generic thing")},
                                                     {QStringLiteral("#1"), QStringLiteral("Root Class")},
                                                     {QStringLiteral("#2"), QStringLiteral("Wizard")}};
    // Objects not in the table get E_INVIND.
    if (const std::optional<NameRequest> q = ParseNameQuery(QString::fromLatin1(line))) {
        return byNumber.contains(q->obj) ? NameAnswer(q->token, byNumber.value(q->obj))
                                         : NameError(q->token, QStringLiteral("E_INVIND"));
    }
    static const QHash<QByteArray, QByteArray> names = {
        {";#97.name", "=> \"Widget\"\r\n"}, {";#5.name", "=> \"generic thing\"\r\n"},
        {";#1.name", "=> \"Root Class\"\r\n"}, {";#2.name", "=> \"Wizard\"\r\n"}};
    if (names.contains(line))
        return names.value(line);
    // Any other ";#N.name" gets the recorded traceback of a failed evaluation.
    if (line.startsWith(";#") && line.endsWith(".name"))
        return FixtureSlice(QStringLiteral("d_eval_name"), "#-1:Input to EVAL", "(End of traceback)");
    return TestMooPeer::DefaultAnswer(line);
}

QByteArray WorkspaceTestBase::SentSince(qsizetype from) const
{
    QByteArray out;
    // Fetch lines are dropped along with their LF; the other lines keep the LF between them.
    const QList<QByteArray> lines = ReceivedSince(from).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (ParseFetch(QString::fromLatin1(lines.at(i))))
            continue;
        out += lines.at(i);
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}

QByteArray WorkspaceTestBase::FixtureRaw(const QString& name)
{
    QFile f(FixturePath(name + QStringLiteral(".raw")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray WorkspaceTestBase::FixtureSlice(const QString& name, const QByteArray& from, const QByteArray& through,
                                           int occurrence)
{
    const QByteArray raw = FixtureRaw(name);
    auto lineStarting = [&](const QByteArray& what, qsizetype at) -> qsizetype {
        // Visits line starts from at onward. When no LF follows, indexOf gives -1, so p would
        // become 0 and start over; the break prevents that.
        for (qsizetype p = at; p < raw.size(); p = raw.indexOf('\n', p) + 1) {
            if (raw.mid(p).startsWith(what))
                return p;
            if (raw.indexOf('\n', p) < 0)
                break;
        }
        return -1;
    };
    qsizetype start = lineStarting(from, 0);
    // occurrence counts from 1; each later search starts one byte after the previous match.
    for (int i = 1; i < occurrence && start >= 0; ++i)
        start = lineStarting(from, start + 1);
    // through is searched from the from line itself, so both may match the same line.
    const qsizetype last = start < 0 ? -1 : lineStarting(through, start);
    if (last < 0)
        return {};
    const qsizetype end = raw.indexOf('\n', last);
    // The slice runs from the start of the from line through the LF that ends the through line, or
    // to the end of the data.
    return raw.mid(start, (end < 0 ? raw.size() : end + 1) - start);
}

QByteArray WorkspaceTestBase::ProgrammedReply()
{
    // The first upload of that session compiled.
    return FixtureSlice(QStringLiteral("e_program"), "Now programming", "Verb programmed.");
}

TTabSheet* WorkspaceTestBase::OpenVerb(const QString& caption, const QStringList& lines)
{
    // The lines are joined by CRLF, with a final CRLF.
    TTabSheet* page = w->AddTab(caption, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), 1);
    pages()->SetActivePage(page);
    return page;
}

bool WorkspaceTestBase::WaitReceived(const QByteArray& bytes, qsizetype from)
{
    // A match that starts before from does not count.
    return TestMooPeer::WaitFor([&] { return peer.Received().indexOf(bytes, from) >= 0; });
}

bool WorkspaceTestBase::WaitLine(const QString& line)
{
    // The decoder's last completed line, or any line the terminal pane holds.
    return TestMooPeer::WaitFor([&] {
        // The decoder's line is compared trimmed; terminal lines must match exactly.
        return w->Decoder().lastline.trimmed() == line.trimmed() ||
               terminal()->toPlainText().split(QLatin1Char('\n')).contains(line);
    });
}

void WorkspaceTestBase::ServerSends(const QByteArray& bytes)
{
    // Read once the decoder has taken the last of it: the recording ends with
    // it, or (outside a dump) its last line is the line completed last.
    const QString text = TextCodec::FromSingleByte(bytes);
    // The capture state is read before sending, so a capture that these bytes end still counts.
    const bool capturing = w->Decoder().capture;
    auto chopBlanks = [](QString s) {
        // Characters up to 32 count as blank, so trailing CR, LF and spaces go: "foo\r\nbar\r\n"
        // leaves last as "bar".
        while (!s.isEmpty() && s.back().unicode() <= 32)
            s.chop(1);
        return s;
    };
    QString last = chopBlanks(text);
    last = last.mid(last.lastIndexOf(QLatin1Char('\n')) + 1);
    peer.Send(bytes);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        // While the capture goes on, the send is done once the recording ends with all of text.
        if (capturing && w->Decoder().capture)
            return w->Decoder().captureList.endsWith(text);
        // Otherwise the send is done when the last decoded line matches, or when the capture has
        // ended.
        return chopBlanks(w->Decoder().lastline) == last || (capturing && !w->Decoder().capture);
    })) << bytes.right(80).toStdString();
}

void WorkspaceTestBase::TickSecond()
{
    // One second on the test clock, then a tick, lets timed queue work run.
    AdvanceMs(1000);
    Tick();
}

bool WorkspaceTestBase::WaitVerdicts()
{
    const bool done = TestMooPeer::WaitFor([&] {
        // Events are served inside the check, so the window's queued work moves on while waiting.
        ProcessEvents();
        return w->Router().OwedVerdicts() == 0 && w->Router().OwedFetches() == 0;
    });
    // One more pass after the wait, for work queued by the last answers.
    ProcessEvents();
    return done;
}

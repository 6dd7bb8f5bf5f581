// The programming flow without a window: a workspace, the conversation
// router and the flow, the server's answers in the real server's words fed
// as lines, and what goes out read from a fake connection.
#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <memory>

#include "../core/RecordingEffects.h"
#include "DialogSeam.h"
#include "FetchCommand.h"
#include "PageControl.h"
#include "ProgrammingFlow.h"
#include "StreamDecoder.h"
#include "SynEdit.h"
#include "VerbHistory.h"
#include "Workspace.h"

namespace {

// The router's effects: logged, and those of the programming flow handed on to it.
class FlowEffects : public RecordingEffects {
public:
    // Set in SetUp after the flow is built; the overrides below dereference it, so the router must
    // not call them before that.
    ProgrammingFlow* flow = nullptr;
    // Each override logs through the base class first, then hands the call to the flow, so the log
    // and the flow's behaviour can both be checked.
    void ServerCopy(quint64 tab, const FetchReply* r, const QString& why) override
    {
        RecordingEffects::ServerCopy(tab, r, why);
        flow->ServerCopy(tab, r, why);
    }
    void CompileError(quint64 tab, int line, const QString& message) override
    {
        RecordingEffects::CompileError(tab, line, message);
        // Only the line number reaches the flow; the message is only logged.
        flow->CompileError(tab, line);
    }
    QString CompileDone(quint64 tab, const QString& uploaded, const QString& verdict, const FetchReply* copy) override
    {
        RecordingEffects::CompileDone(tab, uploaded, verdict, copy);
        // The flow's return value goes back to the router unchanged.
        return flow->CompileDone(tab, uploaded, verdict, copy);
    }
    void CompileRefused(quint64 tab, const QString& verdict, const QString& reason) override
    {
        RecordingEffects::CompileRefused(tab, verdict, reason);
        flow->CompileRefused(tab, verdict);
    }
};

// A sink that discards all output: the decoder is needed to build the router, but nothing it
// produces is checked.
class NoSink : public DecoderSink {
public:
    void SendTelnet(const QByteArray&) override {}
    void AddDebug(const QString&) override {}
    void FlushText(const QString&) override {}
    void ProcessEscape(QChar, const QStringList&) override {}
    void ExamineLine(const QString&) override {}
    void ProcessDump() override {}
};

// The fixture is also the flow's host, so every upload, protocol line, history record and stack
// text the flow produces lands in the fields below.
class ProgrammingFlowTest : public ::testing::Test, public FlowHost {
protected:
    // Everything is reset because the case-table tests call TearDown and SetUp again on the same
    // fixture object.
    void SetUp() override
    {
        uploads.clear();
        protocol.clear();
        records.clear();
        notices.clear();
        asked.clear();
        stack = QStringLiteral("Stack");
        connected = true;
        pages = std::make_unique<TPageControl>();
        mainPage = new TTabSheet;
        mainPage->SetCaption(QStringLiteral("Main"));
        pages->AddPage(mainPage);
        // The fixed pages before the first tab (Verbs, Objects).
        while (pages->PageCount() < TWorkspace::kFirstTab)
            pages->AddPage(new TTabSheet);
        // The workspace is created only after the fixed pages exist.
        workspace = std::make_unique<TWorkspace>(pages.get());
        effects.online = true;
        router = std::make_unique<ConversationRouter>(decoder, effects);
        flow = std::make_unique<ProgrammingFlow>(*workspace, *pages, mainPage, *router, *this);
        // Wired after the flow exists, because the router reaches the flow only through these
        // effects.
        effects.flow = flow.get();
        QObject::connect(flow.get(), &ProgrammingFlow::Notice, [this](const QString& t) { notices << t; });
        // Each dialog is logged by its text and answered with the fixture's answer, which is
        // Cancel unless a test sets it.
        DialogSeam::SetScript([this](const DialogRequest& r) {
            asked << r.text;
            DialogReply reply;
            reply.button = answer;
            return reply;
        });
    }
    // Pending events run first so questions queued after a handler are answered while the script
    // is still set; objects are then destroyed flow first, pages last.
    void TearDown() override
    {
        QCoreApplication::processEvents(); // the boxes shown after a handler, answered here
        DialogSeam::SetScript({});
        flow.reset();
        router.reset();
        workspace.reset();
        pages.reset();
    }

    // FlowHost
    QWidget* QuestionParent() override { return nullptr; }
    bool IsConnected() const override { return connected; }
    void SendBulk(const QByteArray& bytes) override { uploads << bytes; }
    void SendProtocol(const QStringList& lines) override { protocol += lines; }
    QString ServerKey() const override { return QStringLiteral("server-a"); }
    // Formats each verb as kind, obj:verb, then its code joined with "|", e.g. "programmed
    // #97:testverb return 2;".
    void Record(HistoryKind kind, const QList<VerbText>& verbs) override
    {
        for (const VerbText& v : verbs)
            records << QStringLiteral("%1 %2:%3 %4").arg(kind == HistoryKind::Programmed ? "programmed" : "fetched",
                                                          v.obj, v.verb, v.code.join(QLatin1Char('|')));
    }
    // Each new tab is tagged with this host's key, which the flow compares before sending; the
    // last test retags a tab to trigger that check.
    TTabSheet* AddTab(const QString& caption, const QString& text, int kind) override
    {
        TTabSheet* page = workspace->AddTab(caption, text, kind);
        page->setProperty(ProgrammingFlow::kTabServer, ServerKey());
        return page;
    }
    QString StackText() const override { return stack; }
    void SetStack(const QString& text, bool) override { stack = text; }

    // A verb's tab as a fetch leaves it: in step with the server's code.
    TSynEdit* FetchedTab(const QStringList& code)
    {
        // Header "@program #97:testverb this none this", the code lines, then the "." terminator.
        const QString text = (QStringList{QStringLiteral("@program #97:testverb this none this")} + code
                              + QStringList{QStringLiteral(".")}).join(QLatin1Char('\n'));
        TTabSheet* page = AddTab(QStringLiteral("#97:testverb"), text, 1);
        TSynEdit* ed = TWorkspace::EditorOf(page);
        // Setting the base to the current text makes the tab count as unmodified, and the stored
        // server code matches it.
        ed->SetBase(ed->Text());
        TWorkspace::SetServerCode(page, code);
        pages->SetActivePage(page);
        return ed;
    }
    // The token of the last fetch the router sent.
    QString LastFetchToken() const
    {
        // Scans the log backwards for the newest "  send " line; mid(7) drops that 7-character
        // prefix before parsing. Returns an empty token if none is found.
        for (qsizetype i = effects.log.size() - 1; i >= 0; --i) {
            const QString line = effects.log.at(i);
            if (line.startsWith(QLatin1String("  send ")))
                if (const std::optional<FetchRequest> f = ParseFetch(line.mid(7)))
                    return f->token;
        }
        return {};
    }
    void ServerSays(const QByteArray& line) { router->Examine(QString::fromUtf8(line).trimmed()); }
    void ServerHas(const QStringList& code)
    {
        // Answers the newest fetch as the server would, for object 97, verb testverb.
        ServerSays(FetchAnswer(LastFetchToken(), 97, QStringLiteral("testverb"), code));
    }
    void F5(TSynEdit* ed) { flow->Compile(TTabSheet::Of(ed), ed); }
    void ReplaceCode(TSynEdit* ed, const QStringList& code)
    {
        ed->SetTextUndoable((QStringList{ed->Line(0)} + code + QStringList{QStringLiteral(".")}).join(QLatin1Char('\n')));
    }

    NoSink sink;
    StreamDecoder decoder{sink};
    FlowEffects effects;
    std::unique_ptr<TPageControl> pages;
    TTabSheet* mainPage = nullptr;
    std::unique_ptr<TWorkspace> workspace;
    std::unique_ptr<ConversationRouter> router;
    std::unique_ptr<ProgrammingFlow> flow;
    bool connected = true;
    DialogReply::Button answer = DialogReply::mrCancel;
    QList<QByteArray> uploads;
    QStringList protocol, records, notices, asked;
    QString stack = QStringLiteral("Stack");
};

// Three different bodies: fetched, edited, and changed by someone else on the server.
const QStringList kOld{QStringLiteral("return 1;")};
const QStringList kNew{QStringLiteral("return 2;")};
const QStringList kColleague{QStringLiteral("return 3;")};

TEST_F(ProgrammingFlowTest, AnUploadInStepGoesAndIsBelievedOnlyWhenTheServersCopyAgrees)
{
    TSynEdit* ed = FetchedTab(kOld);
    ReplaceCode(ed, kNew);
    // The first F5 only fetches the server's copy; the upload waits until that copy is found to
    // equal the fetched base, kOld.
    F5(ed);
    EXPECT_TRUE(uploads.isEmpty()) << "the server's copy is looked at first";
    EXPECT_EQ(flow->PendingChecks(), 1);
    ServerHas(kOld);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].startsWith("@program #97:testverb this none this\n"));
    EXPECT_EQ(flow->PendingChecks(), 0);

    ServerSays("Now programming Widget:testverb(1).");
    ServerSays("0 errors.");
    ServerSays("Verb programmed.");
    // Only after this second look shows kNew is the tab marked in step and the history record
    // written.
    ServerHas(kNew); // the look after the verdict
    EXPECT_FALSE(TWorkspace::IsModified(TTabSheet::Of(ed)));
    EXPECT_EQ(TWorkspace::ServerCodeOf(TTabSheet::Of(ed)), kNew);
    EXPECT_TRUE(records.contains(QStringLiteral("programmed #97:testverb return 2;")));
}

TEST_F(ProgrammingFlowTest, APrintedVerdictOverAnUnchangedCopyKeepsTheTabsChanges)
{
    TSynEdit* ed = FetchedTab(kOld);
    ReplaceCode(ed, kNew);
    F5(ed);
    ServerHas(kOld);
    ServerSays("Now programming Widget:testverb(1).");
    ServerSays("Verb programmed.");
    // The verdict claimed success, but the copy is unchanged, so the tab stays modified and an
    // error goes to the stack.
    ServerHas(kOld); // the server still has the code from before
    EXPECT_TRUE(TWorkspace::IsModified(TTabSheet::Of(ed)));
    EXPECT_TRUE(stack.startsWith(QLatin1String("Compile Error\nNot compiled: its copy of #97:testverb is still the code")))
        << stack.toStdString();
    EXPECT_FALSE(records.contains(QStringLiteral("programmed #97:testverb return 2;")));
}

// A colleague changed the verb after the tab was fetched: the question, and each answer's upshot.
TEST_F(ProgrammingFlowTest, AColleaguesChangeIsAskedAboutAndKept)
{
    struct Case {
        const char* name;
        DialogReply::Button answer;
        int uploadsAfter;    // uploads once the answer and any second look are done
        bool conflictMarks;  // the tab holds a merge with conflict markers
    } cases[] = {
        {"cancel", DialogReply::mrCancel, 0, false},
        {"merge", DialogReply::mrMerge, 0, true},
        {"overwrite", DialogReply::mrOverwrite, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case so uploads, questions and tabs from the previous answer do not
        // leak in.
        TearDown();
        SetUp();
        answer = c.answer;
        TSynEdit* ed = FetchedTab(kOld);
        ReplaceCode(ed, kNew);
        F5(ed);
        // kColleague differs from the fetched base kOld, which triggers the question instead of an
        // upload.
        ServerHas(kColleague);
        EXPECT_TRUE(records.contains(QStringLiteral("fetched #97:testverb return 3;"))) << "the colleague's version is kept";
        QCoreApplication::processEvents(); // the question is asked after the handler
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].startsWith(QLatin1String("#97:testverb was changed on the server")));
        if (c.answer == DialogReply::mrOverwrite)
            ServerHas(kColleague); // the second look finds the copy the user chose to overwrite
        // Only Overwrite uploads; Cancel sends nothing, and Merge leaves conflict markers in the
        // tab without sending.
        EXPECT_EQ(uploads.size(), c.uploadsAfter);
        EXPECT_EQ(ed->Text().contains(QLatin1String("<<<<<<< ")), c.conflictMarks);
    }
}

TEST_F(ProgrammingFlowTest, WhatCannotGoIsRefusedAndNothingIsSent)
{
    struct Case {
        const char* name;
        QString text;
        bool connected;
        QString said; // the start of the box or the notice
    } cases[] = {
        {"no @program line", QStringLiteral("return 1;\n."), true, QStringLiteral("Not compiled. Line 0 must be")},
        {"no end", QStringLiteral("@program #97:testverb\nreturn 1;"), true, QStringLiteral("Not compiled. The code must end")},
        {"after the end", QStringLiteral("@program #97:testverb\nreturn 1;\n.\n@quit"), true,
         QStringLiteral("Not compiled. Line 3 stands after")},
        {"offline", QStringLiteral("@program #97:testverb\nreturn 1;\n."), false, QStringLiteral("Not compiled, not connected")},
        {"a character the server drops", QStringLiteral("@program #97:testverb\nreturn \"caf\u00e9\";\n."), true,
         QStringLiteral("Not sent: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        notices.clear();
        connected = c.connected;
        // Plain tabs with no base or server code, so the checks before any fetch are the ones
        // being tested.
        TTabSheet* page = AddTab(QStringLiteral("#97:testverb"), c.text, 1);
        F5(TWorkspace::EditorOf(page));
        // value(0) gives an empty string for an empty list, so whichever of the box or the notice
        // appeared is compared.
        const QString said = asked.value(0) + notices.value(0);
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
        EXPECT_TRUE(uploads.isEmpty());
        EXPECT_EQ(flow->PendingChecks(), 0);
        // Deleted each round so the tabs do not accumulate across cases.
        delete page;
    }
}

TEST_F(ProgrammingFlowTest, ATabOfAnotherServerIsNeverSent)
{
    TSynEdit* ed = FetchedTab(kOld);
    // Retagging with another key makes the flow refuse the tab: it asks once and queues no check.
    TTabSheet::Of(ed)->setProperty(ProgrammingFlow::kTabServer, QStringLiteral("server-b"));
    F5(ed);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QLatin1String("came from another server")));
    EXPECT_EQ(flow->PendingChecks(), 0);
    EXPECT_TRUE(uploads.isEmpty());
}

} // namespace

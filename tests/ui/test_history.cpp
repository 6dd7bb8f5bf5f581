// The local history through the window: what each fetch and compile leaves
// in it, the repository as the git command reads it, and the history view's
// Restore as one edit that Ctrl+Z takes back.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include "DiffView.h"
#include "HistoryView.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "VerbHistory.h"
#include "WorkspaceTestBase.h"

namespace {

class HistoryTest : public WorkspaceTestBase {
protected:
    // A verb fetched as a double-click fetches it; returns its tab once open.
    TTabSheet* Fetch(const QString& obj, const QString& verb)
    {
        const qsizetype before = fetches.size();
        w->FetchVerb(obj, verb);
        EXPECT_TRUE(TestMooPeer::WaitFor([&] { return fetches.size() > before && w->Router().OwedFetches() == 0; }));
        ProcessEvents();
        return pages()->ActivePage();
    }
    void CompileAndWait(TTabSheet* page)
    {
        const qsizetype before = uploads.size();
        pages()->SetActivePage(page);
        compileAction()->trigger();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return uploads.size() > before; }));
        ASSERT_TRUE(TestMooPeer::WaitFor(
            [&] { return w->Router().OwedVerdicts() == 0 && w->Router().OwedFetches() == 0; }));
        ProcessEvents();
    }
    QStringList Kinds(const QList<HistoryVersion>& versions)
    {
        QStringList out;
        for (const HistoryVersion& v : versions)
            out << THistoryView::KindName(v.kind);
        return out;
    }
    QStringList GitLog()
    {
        QProcess git;
        git.setWorkingDirectory(w->History()->Dir());
        git.start(QStringLiteral("git"), {QStringLiteral("log"), QStringLiteral("--format=%an|%s")});
        EXPECT_TRUE(git.waitForFinished(10000));
        return QString::fromUtf8(git.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(HistoryTest, FetchesAndCompilesAreKeptAndGitReadsThem)
{
    if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
        GTEST_SKIP() << "no git command";
    StartLoggedIn();
    verbCode[QStringLiteral("#97:v")] = QStringList{"x = 1;", "return x;"};
    TTabSheet* page = Fetch(QStringLiteral("#97"), QStringLiteral("v"));
    ASSERT_EQ(page->Caption(), QStringLiteral("#97:v"));
    // The same text fetched again is no new version; the server's own change is.
    Fetch(QStringLiteral("#97"), QStringLiteral("v"));
    verbCode[QStringLiteral("#97:v")] = QStringList{"x = 2;", "return x;"};
    Fetch(QStringLiteral("#97"), QStringLiteral("v"));
    // A compile: the version is the server's (the peer stores what it was sent).
    TSynEdit* ed = EditorOf(page);
    ed->SetTextUndoable(QStringLiteral("@program #97:v\nx = 3;\nreturn x;\n."));
    CompileAndWait(page);

    w->History()->Flush();
    const QList<HistoryVersion> versions = w->History()->Versions(QStringLiteral("#97"), QStringLiteral("v"));
    EXPECT_EQ(Kinds(versions), (QStringList{"programmed", "fetched", "fetched"}));
    ASSERT_EQ(versions.size(), 3);
    EXPECT_EQ(versions.at(0).code, (QStringList{"x = 3;", "return x;"}));
    EXPECT_EQ(versions.at(2).code, (QStringList{"x = 1;", "return x;"}));
    EXPECT_EQ(versions.at(0).author, QStringLiteral("Wizard")); // from the login, without anything after the name
    EXPECT_EQ(GitLog(), (QStringList{"Wizard|programmed #97:v", "Wizard|fetched #97:v", "Wizard|fetched #97:v"}));
    QFile file(w->History()->Dir() + QStringLiteral("/objects/97/v.moo"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("x = 3;\nreturn x;\n"));

    // The view: newest first; Restore of the oldest is one edit, nothing is sent.
    historyAction()->trigger();
    auto* view = w->findChild<THistoryView*>(QStringLiteral("historyView"));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->List()->topLevelItemCount(), 3);
    EXPECT_EQ(view->List()->topLevelItem(0)->text(1), QStringLiteral("programmed"));
    EXPECT_EQ(view->List()->topLevelItem(0)->text(2), QStringLiteral("2"));
    EXPECT_EQ(view->Diff()->toPlainText(), QStringLiteral("The tab holds this version."));
    view->List()->setCurrentItem(view->List()->topLevelItem(2));
    EXPECT_TRUE(view->Diff()->toPlainText().contains(QStringLiteral("-x = 1;\n+x = 3;")));
    const qsizetype sent = peer.Received().size();
    view->RestoreButton()->click();
    EXPECT_EQ(ed->Text(), QStringLiteral("@program #97:v\nx = 1;\nreturn x;\n."));
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:v*"));
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ed->Text(), QStringLiteral("@program #97:v\nx = 3;\nreturn x;\n."));
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:v"));
    ProcessEvents();
    EXPECT_EQ(peer.Received().size(), sent);
}

// The server's copy found changed at F5 is kept even when the tab overwrites it.
TEST_F(HistoryTest, AnOverwrittenVersionStaysInTheHistory)
{
    StartLoggedIn();
    verbCode[QStringLiteral("#97:v")] = QStringList{"return 1;"};
    TTabSheet* page = Fetch(QStringLiteral("#97"), QStringLiteral("v"));
    verbCode[QStringLiteral("#97:v")] = QStringList{"return \"theirs\";"};
    EditorOf(page)->SetTextUndoable(QStringLiteral("@program #97:v\nreturn \"mine\";\n."));
    Answer_([](const DialogRequest&) {
        DialogReply r;
        r.button = DialogReply::mrOverwrite;
        return r;
    });
    CompileAndWait(page);
    EXPECT_EQ(verbCode.value(QStringLiteral("#97:v")), QStringList{"return \"mine\";"});
    w->History()->Flush();
    QStringList codes;
    for (const HistoryVersion& v : w->History()->Versions(QStringLiteral("#97"), QStringLiteral("v")))
        codes << THistoryView::KindName(v.kind) + QLatin1Char(' ') + v.code.join(QLatin1Char('|'));
    EXPECT_EQ(codes, (QStringList{"programmed return \"mine\";", "fetched return \"theirs\";", "fetched return 1;"}));
}

// A write that fails is said in the debug pane; the program goes on.
TEST_F(HistoryTest, AFailedWriteIsReportedAndNothingElseStops)
{
    StartLoggedIn();
    // The history's folder is taken by a file: no repository can be made there.
    const QString dir = w->History()->Dir();
    QDir().mkpath(QFileInfo(dir).path());
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    verbCode[QStringLiteral("#97:v")] = QStringList{"return 1;"};
    TTabSheet* page = Fetch(QStringLiteral("#97"), QStringLiteral("v"));
    ASSERT_EQ(page->Caption(), QStringLiteral("#97:v"));
    w->History()->Flush();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !DebugLines().filter(QStringLiteral("History not written: ")).isEmpty(); }));
    CompileAndWait(page);
    EXPECT_EQ(uploads.size(), 1);
}

} // namespace

// The session kept between runs: what a closed window held comes back in the
// next one, closing asks about changes the server does not have, and a
// program killed outright loses at most its last few seconds.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTextBlock>

#include "SessionStore.h"
#include "TestMooPeer.h"
#include "WindowParts.h"
#include "SynEdit.h"
#include "WindowTestBase.h"

namespace {

class SessionTest : public WindowTestBase {
protected:
    TTabSheet* Tab(const QString& caption, const QString& text, int kind = 1)
    {
        return w->AddTab(caption, text, kind);
    }
    static QString SessionFile(const QString& dataHome)
    {
        const QStringList files = QDir(dataHome + QStringLiteral("/Tarnwick/sessions")).entryList(QDir::Files);
        return files.isEmpty() ? QString() : dataHome + QStringLiteral("/Tarnwick/sessions/") + files.first();
    }
};

TEST_F(SessionTest, WhatAClosedWindowHeldComesBackInTheNext)
{
    WriteIni("[Connection]\nServer=127.0.0.1:1\n");
    NewWindow();
    w->Stream().ClearDeferred();
    TTabSheet* a = Tab(QStringLiteral("#97:a"), QStringLiteral("@program #97:a\r\nreturn 1;\r\n.\r\n"));
    TTabSheet* b = Tab(QStringLiteral("#97:b"), QStringLiteral("@program #97:b\r\nx = 1;\r\ny = 2;\r\n.\r\n"));
    Tab(QStringLiteral("Dump"), QStringLiteral("@program #97:a\r\nreturn 1;\r\n.\r\n"), 0);
    // b edited (the server has not got it), its test command typed, its caret on line 2.
    TSynEdit* ed = EditorOf(b);
    ed->SetCaretXY(1, 3);
    ed->textCursor().insertText(QStringLiteral("z = 3; "));
    ASSERT_TRUE(ed->Modified());
    TWorkspace::TestOf(b)->setText(QStringLiteral(";#97:b()"));
    pages()->SetActivePage(b);
    w->Router().Verbs().Add(QStringLiteral("#97:a"));
    w->Router().Names().SetValue(QStringLiteral("#97"), QStringLiteral("Widget"));
    w->UpdateVerbs();
    w->AddHistory(QStringLiteral("look"));
    w->AddHistory(QString());
    w->AddHistory(QStringLiteral("say hi"));
    w->ToggleDebugPane(debugAction());
    ASSERT_FALSE(debugPane()->isHidden());
    Q_UNUSED(a);
    DestroyWindow();

    NewWindow(true, true);
    ASSERT_EQ(TabCaptions(), (QStringList{"#97:a", "#97:b*", "Dump"}));
    TSynEdit* a2 = EditorOf(pages()->Page(TWorkspace::kFirstTab));
    TSynEdit* b2 = EditorOf(pages()->Page(TWorkspace::kFirstTab + 1));
    EXPECT_EQ(a2->Lines(), (QStringList{"@program #97:a", "return 1;", "."}));
    EXPECT_FALSE(a2->Modified());
    EXPECT_EQ(b2->Lines(), (QStringList{"@program #97:b", "x = 1;", "z = 3; y = 2;", "."}));
    EXPECT_TRUE(b2->Modified());
    EXPECT_EQ(b2->CaretY(), 3);
    EXPECT_EQ(pages()->ActivePage(), pages()->Page(TWorkspace::kFirstTab + 1));
    EXPECT_EQ(TWorkspace::TestOf(pages()->Page(TWorkspace::kFirstTab + 1))->text(), QStringLiteral(";#97:b()"));
    EXPECT_EQ(pages()->Page(TWorkspace::kFirstTab + 2)->Tag, 0);
    // Taking the edit back to what the server has unmarks it, as before the restart.
    b2->SetTextWhole(QStringLiteral("@program #97:b\nx = 1;\ny = 2;\n."));
    EXPECT_FALSE(b2->Modified());
    ASSERT_NE(RowOf(QStringLiteral("#97"), QStringLiteral("a")), nullptr);
    EXPECT_EQ(RowOf(QStringLiteral("#97"), QStringLiteral("a"))->text(1), QStringLiteral("Widget"));
    EXPECT_EQ(HistoryLines(), (QStringList{"look", "", "say hi"}));
    EXPECT_FALSE(debugPane()->isHidden());
    EXPECT_TRUE(stackPane()->isHidden());
    // The file is text a person can read.
    QFile f(SessionFile(DataHome()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\"caption\": \"#97:b\""));
}

// A property's tab and a server's edit come back as what they are: F5 still
// sets the property or sends the edit back, and is never refused as a verb
// without its "@program" line.
TEST_F(SessionTest, PropertyAndServerEditTabsComeBackAsWhatTheyAre)
{
    WriteIni("[Connection]\nServer=127.0.0.1:1\n");
    NewWindow();
    w->Stream().ClearDeferred();
    TTabSheet* prop = Tab(QStringLiteral("#97.notes"), QStringLiteral("a note"));
    prop->setProperty("twPropObject", qint64(97));
    prop->setProperty("twPropName", QStringLiteral("notes"));
    prop->setProperty("twPropForm", 1);
    TTabSheet* edit = Tab(QStringLiteral("Widget.description"), QStringLiteral("old text"));
    edit->setProperty("twEditKind", QStringLiteral("local"));
    edit->setProperty("twEditName", QStringLiteral("Widget.description"));
    edit->setProperty("twEditUpload", QStringLiteral("@set-note-text #97.description"));
    edit->setProperty("twEditRefusal", QString());
    edit->setProperty("twEditSent", QStringLiteral("in flight")); // not kept: nothing is in flight after a restart
    EditorOf(prop)->textCursor().insertText(QStringLiteral("more "));
    const QMap<QString, QString> propRole = TfrmTarnwickMain::RoleOf(prop);
    const QMap<QString, QString> editRole = TfrmTarnwickMain::RoleOf(edit);
    EXPECT_EQ(propRole.value(QStringLiteral("twPropName")), QStringLiteral("notes"));
    EXPECT_FALSE(editRole.contains(QStringLiteral("twEditSent")));
    DestroyWindow();

    NewWindow(true, true);
    ASSERT_EQ(TabCaptions(), (QStringList{"#97.notes*", "Widget.description"}));
    TTabSheet* prop2 = pages()->Page(TWorkspace::kFirstTab);
    TTabSheet* edit2 = pages()->Page(TWorkspace::kFirstTab + 1);
    EXPECT_EQ(TfrmTarnwickMain::RoleOf(prop2), propRole);
    EXPECT_EQ(TfrmTarnwickMain::RoleOf(edit2), editRole);
    EXPECT_EQ(prop2->property("twPropObject").toLongLong(), 97);
    // F5 takes each for what it is (here not connected, so nothing is sent),
    // where a verb's F5 would refuse text without its "@program" line.
    for (TTabSheet* page : {prop2, edit2}) {
        pages()->SetActivePage(page);
        w->Compile(compileAction());
    }
    for (const QString& m : MessagesShown())
        EXPECT_FALSE(m.contains(QStringLiteral("@program"))) << m.toStdString();
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("Not set, not connected: #97.notes")));
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("Not saved, not connected: Widget.description")));
}

TEST_F(SessionTest, ClosingAsksAboutChangesTheServerDoesNotHaveNamingTheTabs)
{
    NewWindow();
    w->Stream().ClearDeferred();
    w->show();
    TTabSheet* b = Tab(QStringLiteral("#97:b"), QStringLiteral("@program #97:b\r\nreturn 1;\r\n.\r\n"));
    Tab(QStringLiteral("#97:c"), QStringLiteral("@program #97:c\r\nreturn 1;\r\n.\r\n"));
    EditorOf(b)->textCursor().insertText(QStringLiteral("x;"));
    Answer_(Cancel());
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(MessagesShown().size(), 1);
    EXPECT_TRUE(MessagesShown().first().contains(QStringLiteral("#97:b")));
    EXPECT_FALSE(MessagesShown().first().contains(QStringLiteral("#97:c")));
    Answer_(Ok());
    EXPECT_TRUE(w->close());
    // Kept all the same.
    EXPECT_TRUE(LoadSession(SessionFile(DataHome())).has_value());
    EXPECT_EQ(LoadSession(SessionFile(DataHome()))->tabs.size(), 2);
    // Nothing modified: no question.
    NewWindow();
    w->Stream().ClearDeferred();
    w->show();
    dialogs.clear();
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(MessagesShown().isEmpty());
}

// Settings > Connection to another server: this server's tabs go to its own
// session and the other's come back; switching back brings them again.
TEST_F(SessionTest, AnotherServerHasItsOwnTabs)
{
    WriteIni("[Connection]\nServer=127.0.0.1:1\n");
    NewWindow();
    w->Stream().ClearDeferred();
    TTabSheet* a = Tab(QStringLiteral("#97:a"), QStringLiteral("@program #97:a\r\nreturn 1;\r\n.\r\n"));
    EditorOf(a)->textCursor().insertText(QStringLiteral("x;"));
    w->AddHistory(QStringLiteral("look"));

    Answer_(Ok({QStringLiteral("127.0.0.1:2"), QString()}));
    connectionAction()->trigger();
    ProcessEvents();
    EXPECT_TRUE(TabCaptions().isEmpty()) << TabCaptions().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(HistoryLines().isEmpty());
    Tab(QStringLiteral("#5:b"), QStringLiteral("@program #5:b\r\nreturn 2;\r\n.\r\n"));

    Answer_(Ok({QStringLiteral("127.0.0.1:1"), QString()}));
    connectionAction()->trigger();
    ProcessEvents();
    EXPECT_EQ(TabCaptions(), QStringList{QStringLiteral("#97:a*")});
    EXPECT_EQ(EditorOf(QStringLiteral("#97:a*"))->Lines(), (QStringList{"@program #97:a", "x;return 1;", "."}));
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    DestroyWindow();

    // The other server's session holds its own tab alone.
    const std::optional<Session> other = LoadSession(SessionFilePath(QStringLiteral("127.0.0.1:2")));
    ASSERT_TRUE(other.has_value());
    ASSERT_EQ(other->tabs.size(), 1);
    EXPECT_EQ(other->tabs.first().caption, QStringLiteral("#5:b"));
}

// A second window on a server open in another window keeps a session of its
// own: neither closes over the other's tabs.
TEST_F(SessionTest, TwoWindowsOnOneServerKeepTheirOwnTabs)
{
    WriteIni("[Connection]\nServer=127.0.0.1:1\n");
    NewWindow();
    w->Stream().ClearDeferred();
    Tab(QStringLiteral("#97:first"), QStringLiteral("@program #97:first\r\n.\r\n"));
    auto second = std::make_unique<TfrmTarnwickMain>();
    second->Stream().ClearDeferred();
    EXPECT_TRUE(WindowParts(second.get()).terminal()->toPlainText().contains(QStringLiteral("Another Tarnwick window")));
    second->AddTab(QStringLiteral("#97:second"), QStringLiteral("@program #97:second\r\n.\r\n"), 1);
    DestroyWindow();
    second.reset();

    const QString own = SessionFilePath(QStringLiteral("127.0.0.1:1"));
    const std::optional<Session> first = LoadSession(own);
    const std::optional<Session> other = LoadSession(QString(own).replace(QStringLiteral(".json"), QStringLiteral("-2.json")));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(other.has_value());
    ASSERT_EQ(first->tabs.size(), 1);
    ASSERT_EQ(other->tabs.size(), 1);
    EXPECT_EQ(first->tabs.first().caption, QStringLiteral("#97:first"));
    EXPECT_EQ(other->tabs.first().caption, QStringLiteral("#97:second"));
}

// A session file this version cannot read (a later version, cut off) is kept
// aside under another name and never written over.
TEST_F(SessionTest, AnUnreadableSessionIsKeptAsideAndNeverWrittenOver)
{
    WriteIni("[Connection]\nServer=127.0.0.1:1\n");
    const QString path = SessionFilePath(QStringLiteral("127.0.0.1:1"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray later = "{\n    \"format\": \"Tarnwick session\",\n    \"version\": 7,\n    \"tabs\": []\n}\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(later);
    }
    NewWindow(true, true);
    w->Stream().ClearDeferred();
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("The session file could not be read")))
        << terminal()->toPlainText().toStdString();
    EXPECT_TRUE(TabCaptions().isEmpty());
    Tab(QStringLiteral("#97:new"), QStringLiteral("@program #97:new\r\n.\r\n"));
    DestroyWindow();
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("*.unreadable-*.json")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path).path() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), later);
    const std::optional<Session> now = LoadSession(path);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->tabs.size(), 1);
}

// Closing when the session cannot be written (a folder where the file should
// be): the window says so and offers to stay open.
TEST_F(SessionTest, ClosingWhenTheSessionCannotBeWrittenOffersToStayOpen)
{
    WriteIni("[Connection]\nServer=127.0.0.1:1\n");
    NewWindow();
    w->Stream().ClearDeferred();
    w->show();
    Tab(QStringLiteral("#97:a"), QStringLiteral("@program #97:a\r\nreturn 1;\r\n.\r\n"));
    const QString path = SessionFilePath(QStringLiteral("127.0.0.1:1"));
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    Answer_(Cancel()); // "The session could not be written ... Close anyway?"
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(MessagesShown().size(), 1);
    EXPECT_TRUE(MessagesShown().first().startsWith(QStringLiteral("The session could not be written")))
        << MessagesShown().first().toStdString();
    Answer_(Ok());
    EXPECT_TRUE(w->close());
    ASSERT_TRUE(QDir(path).removeRecursively());
}

// The program run twice: the first one, killed with SIGKILL a moment after
// an edit, leaves a session the second one restores with the edit.
TEST_F(SessionTest, AnEditSurvivesAKillNine)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome());
    env.insert(QStringLiteral("TARNWICK_SESSION_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SessionChild.EditsAndWaitsToBeKilled")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return child.readAllStandardOutput().contains("READY"); }, 30000))
        << child.readAllStandardError().toStdString();
    child.kill(); // SIGKILL: no clean-up of any kind
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    NewWindow(true, true);
    ASSERT_EQ(TabCaptions(), QStringList{QStringLiteral("#97:kept*")});
    TSynEdit* ed = EditorOf(pages()->Page(TWorkspace::kFirstTab));
    EXPECT_EQ(ed->Lines(), (QStringList{"@program #97:kept", "typed before the kill;", "return 1;", "."}));
    EXPECT_TRUE(ed->Modified());
}

// The first run of the test above, in a process of its own.
TEST(SessionChild, EditsAndWaitsToBeKilled)
{
    if (qEnvironmentVariableIsEmpty("TARNWICK_SESSION_CHILD"))
        GTEST_SKIP() << "run by SessionTest.AnEditSurvivesAKillNine";
    DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrCancel, {}}; });
    TfrmTarnwickMain w;
    TTabSheet* page = w.AddTab(QStringLiteral("#97:kept"), QStringLiteral("@program #97:kept\r\nreturn 1;\r\n.\r\n"), 1);
    TSynEdit* ed = TWorkspace::EditorOf(page);
    ed->SetCaretXY(1, 2);
    ed->textCursor().insertText(QStringLiteral("typed before the kill;\n"));
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tarnwick/sessions");
    // Saved within seconds of the edit, by the program itself.
    const bool saved = TestMooPeer::WaitFor([&] {
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QFile f(folder + QLatin1Char('/') + name);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("typed before the kill;"))
                return true;
        }
        return false;
    }, 10000);
    ASSERT_TRUE(saved);
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    QTest::qWait(60000); // until killed
}

} // namespace

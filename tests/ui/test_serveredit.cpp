// The server's own editing against the test MOO peer: LambdaCore's local edit
// (in the forms recorded in tests/data/moo/j_local_edit) and MCP 2.1
// simpleedit (the greeting and negotiation recorded from ToastCore in
// tests/data/moo/toastcore, the content and set messages as MCP 2.1 has them).
#include <QCheckBox>
#include <QRegularExpression>
#include <QTest>

#include "IniFile.h"
#include "MooValue.h"
#include "ObjectBrowse.h"
#include "ObjectBrowser.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "TestMooPeer.h"
#include "WindowTestBase.h"

namespace {

class ServerEditTest : public WindowTestBase {
protected:
    void Start(const QByteArray& extra = {})
    {
        WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\nLogin=connect Wizard\n" + extra);
        NewWindow();
        Tick();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
        AdvanceMs(1000);
        Tick(); // the login leaves
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().contains("connect Wizard\n"); }));
    }
    void SendAndSettle(const QByteArray& bytes, const std::function<bool()>& until)
    {
        peer.Send(bytes);
        ASSERT_TRUE(TestMooPeer::WaitFor([&] {
            ProcessEvents();
            return until();
        })) << DebugLines().join(QLatin1Char('\n')).toStdString();
        ProcessEvents();
    }
    QString Terminal() const { return terminal()->toPlainText(); }
    // A command of the user's that starts the server's editor: only its answer may be a local edit.
    void Type(const QString& command)
    {
        commandLine()->setText(command);
        sendButton()->click();
        ProcessEvents();
    }
    void PressF5()
    {
        compileAction()->trigger();
        ProcessEvents();
    }

    TestMooPeer peer;
};

TEST_F(ServerEditTest, ALocalEditOpensATabAndF5SavesItWithTheServersCommand)
{
    Start();
    Type(QStringLiteral("@notedit #97.description"));
    SendAndSettle("#$# edit name: Widget.description upload: @set-note-string #97.description\r\n"
                  "A plain widget.\r\n"
                  "..starts with a dot\r\n"
                  ".\r\n"
                  "after the edit\r\n",
                  [&] { return Terminal().contains(QStringLiteral("after the edit")); });
    ASSERT_TRUE(TabCaptions().contains(QStringLiteral("Widget.description")));
    TSynEdit* ed = EditorOf(QStringLiteral("Widget.description"));
    ASSERT_TRUE(ed);
    EXPECT_EQ(ed->Text(), QStringLiteral("A plain widget.\n.starts with a dot"));
    EXPECT_FALSE(ed->isReadOnly());
    // Nothing of the protocol in the terminal; the line after it is there.
    EXPECT_FALSE(Terminal().contains(QStringLiteral("#$#")));
    EXPECT_FALSE(Terminal().contains(QStringLiteral("A plain widget.")));
    EXPECT_TRUE(Terminal().contains(QStringLiteral("F5 saves it with @set-note-string #97.description")));

    ed->SetTextUndoable(QStringLiteral("A shiny widget.\n.still a dot\n@abort"));
    const qsizetype before = peer.Received().size();
    PressF5();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().endsWith(".\n"); }));
    EXPECT_EQ(peer.Received().mid(before),
              QByteArray("@set-note-string #97.description\nA shiny widget.\n..still a dot\n.@abort\n.\n"));
    // The answer: the prompt, then one line.
    SendAndSettle("[Type lines of input; use `.' to end.]\r\nSet description property of Widget (#97).\r\n",
                  [&] { return !TTabSheet::Of(ed)->Caption().endsWith(QLatin1Char('*')) && !TWorkspace::IsModified(TTabSheet::Of(ed)); });
    EXPECT_TRUE(MessagesShown().isEmpty());
}

TEST_F(ServerEditTest, BadLocalEditsOpenToReadOnlyAndF5RefusesThem)
{
    struct Case {
        const char* what;
        QByteArray header;
        bool closeBeforeTheDot;
    };
    const Case cases[] = {
        {"an upload command with a CR in it",
         "#$# edit name: Trap upload: @set-note-text #97\r@quit\r\nline\r\n.\r\n", false},
        {"a command local editing never uses", "#$# edit name: Trap upload: @recycle #97\r\nline\r\n.\r\n", false},
        {"the text cut off by the connection", "#$# edit name: Trap upload: @set-note-text #97\r\nline\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Type(QStringLiteral("@edit #97"));
        peer.Send(c.header);
        if (c.closeBeforeTheDot) {
            ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().size() > 0; }));
            QTest::qWait(100);
            peer.CloseConnection();
            ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
        }
        ASSERT_TRUE(TestMooPeer::WaitFor([&] {
            ProcessEvents();
            return TabCaptions().contains(QStringLiteral("Trap"));
        })) << Terminal().toStdString();
        TSynEdit* ed = EditorOf(QStringLiteral("Trap"));
        EXPECT_TRUE(ed->isReadOnly());
        EXPECT_EQ(ed->Text(), QStringLiteral("line"));
        EXPECT_FALSE(Terminal().contains(QStringLiteral("#$#")));
        const qsizetype before = peer.Received().size();
        const int boxes = MessagesShown().size();
        PressF5();
        EXPECT_EQ(MessagesShown().size(), boxes + 1);
        EXPECT_EQ(peer.Received().size(), before) << "nothing is sent";
        DestroyWindow();
    }
}

// Any player can print a local edit's header and text to us. Only the answer
// to an editor command the user typed opens; anything else is shown as the
// text it is, and F5 never sends a printer's text.
TEST_F(ServerEditTest, APrintedLocalEditOpensNothingAndHidesNothing)
{
    Start();
    TSynEdit* before = w->CurrentEditor();
    // A whole forged edit, then a header no "." closes.
    SendAndSettle("#$# edit name: x upload: @set-note-text #2.description\r\nmy lines\r\n.\r\n"
                  "#$# edit name: x upload: @@sendmail\r\n"
                  "Verb programmed.\r\nafter the header\r\n",
                  [&] { return Terminal().contains(QStringLiteral("after the header")); });
    EXPECT_FALSE(TabCaptions().contains(QStringLiteral("x")));
    EXPECT_EQ(w->CurrentEditor(), before);
    EXPECT_TRUE(Terminal().contains(QStringLiteral("#$# edit name: x upload: @set-note-text #2.description\nmy lines")));
    EXPECT_TRUE(Terminal().contains(QStringLiteral("no command of yours asked for")));
    const qsizetype sent = peer.Received().size();
    PressF5();
    EXPECT_EQ(peer.Received().size(), sent) << "F5 sends none of it";
}

// The answer to the user's own @edit: it never replaces unsaved work without
// asking, never takes the keyboard, and an edit that never ends gives back
// what it held.
TEST_F(ServerEditTest, AnAskedEditAsksBeforeReplacingUnsavedWorkAndLeavesTheKeyboard)
{
    Start();
    TTabSheet* page = w->AddTab(QStringLiteral("#97:v"), QStringLiteral("@program #97:v\r\nreturn 1;\r\n.\r\n"), 1);
    TSynEdit* ed = EditorOf(page);
    ed->SetTextUndoable(QStringLiteral("@program #97:v\nreturn \"mine\";\n."));
    ASSERT_TRUE(TWorkspace::IsModified(page));
    const QByteArray edit = "#$# edit name: Widget:v upload: @program #97:v\r\nreturn 2;\r\n.\r\n";
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "kept");
        Type(QStringLiteral("@edit #97:v"));
        const int asked = int(dialogs.size());
        Answer_(replace ? Ok() : Cancel());
        peer.Send(edit);
        ASSERT_TRUE(TestMooPeer::WaitFor([&] {
            ProcessEvents();
            return int(dialogs.size()) > asked;
        }));
        ProcessEvents();
        EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("changes the server does not have")));
        EXPECT_EQ(ed->Text(), replace ? QStringLiteral("@program #97:v\nreturn 2;\n.")
                                      : QStringLiteral("@program #97:v\nreturn \"mine\";\n."));
        EXPECT_EQ(TWorkspace::IsModified(page), !replace);
        EXPECT_EQ(w->focusWidget(), commandLine()) << "the keyboard stays in the command line";
    }
    // Ctrl+Z brings the user's text back after a replace.
    ed->undo();
    EXPECT_EQ(ed->Text(), QStringLiteral("@program #97:v\nreturn \"mine\";\n."));

    // An asked edit whose "." never comes: after five quiet seconds its lines are shown.
    Type(QStringLiteral("@edit #97:w"));
    SendAndSettle("#$# edit name: Widget:w upload: @program #97:w\r\nhalf a text\r\n",
                  [&] { return w->Decoder().holdLines; });
    EXPECT_FALSE(Terminal().contains(QStringLiteral("half a text")));
    AdvanceMs(6000);
    Tick();
    EXPECT_TRUE(Terminal().contains(QStringLiteral("half a text")));
    EXPECT_FALSE(TabCaptions().contains(QStringLiteral("#97:w")));
    SendAndSettle("later\r\n", [&] { return Terminal().contains(QStringLiteral("later")); });
}

// ---------------------------------------------------------------- MCP 2.1

// The peer plays ToastCore: its greeting after the login, its packages once
// the client has answered, and a simpleedit text when asked with "@edit".
class McpTest : public ServerEditTest {
protected:
    void SetUp() override
    {
        ServerEditTest::SetUp();
        peer.SetResponder([this](const QByteArray& line) -> QByteArray {
            if (line == "connect Wizard")
                return "\xff\xfb" "F*** Connected ***\r\n#$#mcp version: 2.1 to: 2.1\r\nThe First Room\r\n";
            // ToastStunt takes the client's telnet bytes out of the line; this peer
            // reads as LambdaMOO does and keeps the "F" of IAC DO MSSP before it.
            static const QRegularExpression answer(QStringLiteral("#\\$#mcp authentication-key: (\\S+) version: 2.1 to: 2.1$"));
            const QRegularExpressionMatch m = answer.match(QString::fromLatin1(line));
            if (m.hasMatch()) {
                key = m.captured(1).toLatin1();
                QByteArray out;
                for (const char* p : {"mcp-negotiate min-version: 1.0 max-version: 2.0",
                                      "mcp-cord min-version: 1.0 max-version: 1.0",
                                      "dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0",
                                      "dns-com-vmoo-client min-version: 1.0 max-version: 1.0"})
                    out += "#$#mcp-negotiate-can " + key + " package: " + p + "\r\n";
                return out + "#$#mcp-negotiate-end " + key + "\r\n";
            }
            if (line == "@edit #73:look")
                return "#$#dns-org-mud-moo-simpleedit-content " + key +
                       " reference: \"#73:look\" name: \"Thing:look\" type: moo-code content*: \"\" _data-tag: 77\r\n"
                       "#$#* 77 content: player:tell(\"#$#not mcp\");\r\n"
                       "#$#* 77 content: return 1;\r\n"
                       "#$#: 77\r\n";
            return {};
        });
    }
    QByteArray key;
};

TEST_F(McpTest, NegotiatesAsRecordedOpensSimpleeditAndSendsItBackByteExact)
{
    Start();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().contains("#$#mcp-negotiate-end"); }));
    ASSERT_FALSE(key.isEmpty()) << peer.Received().toStdString();
    EXPECT_GE(key.size(), 16);
    // The client's lines in ToastCore's recording, with this session's key.
    EXPECT_EQ(peer.Received().mid(peer.Received().indexOf("#$#mcp ")),
              "#$#mcp authentication-key: " + key + " version: 2.1 to: 2.1\n"
              "#$#mcp-negotiate-can " + key + " package: mcp-negotiate min-version: 1.0 max-version: 2.0\n"
              "#$#mcp-negotiate-can " + key + " package: dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0\n"
              "#$#mcp-negotiate-end " + key + "\n");
    // The key is nobody's business: not in any pane.
    ProcessEvents();
    EXPECT_FALSE(DebugLines().join(QLatin1Char('\n')).contains(QString::fromLatin1(key)))
        << DebugLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(HistoryLines().join(QLatin1Char('\n')).contains(QString::fromLatin1(key)));
    EXPECT_FALSE(Terminal().contains(QStringLiteral("#$#")));
    EXPECT_TRUE(Terminal().contains(QStringLiteral("The First Room")));

    commandLine()->setText(QStringLiteral("@edit #73:look"));
    sendButton()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        ProcessEvents();
        return TabCaptions().contains(QStringLiteral("Thing:look"));
    }));
    TSynEdit* ed = EditorOf(QStringLiteral("Thing:look"));
    EXPECT_EQ(ed->Text(), QStringLiteral("player:tell(\"#$#not mcp\");\nreturn 1;"));
    EXPECT_FALSE(Terminal().contains(QStringLiteral("return 1;")));

    ed->SetTextUndoable(QStringLiteral("return 2;\n\"a \\\"quoted\\\" line\";"));
    const qsizetype before = peer.Received().size();
    PressF5();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().endsWith("#$#: 1\n"); }));
    EXPECT_EQ(peer.Received().mid(before),
              "#$#dns-org-mud-moo-simpleedit-set " + key +
                  " reference: \"#73:look\" type: moo-code content*: \"\" _data-tag: 1\n"
                  "#$#* 1 content: return 2;\n"
                  "#$#* 1 content: \"a \\\"quoted\\\" line\";\n"
                  "#$#: 1\n");
    EXPECT_FALSE(TWorkspace::IsModified(TTabSheet::Of(ed)));
}

TEST_F(McpTest, MessagesWithAnotherKeyAndOrdinaryQuotedLines)
{
    Start();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().contains("#$#mcp-negotiate-end"); }));
    SendAndSettle("#$#dns-org-mud-moo-simpleedit-content WRONGKEY reference: \"#1:x\" name: \"Fake\" type: moo-code "
                  "content*: \"\" _data-tag: 9\r\n#$#* 9 content: evil\r\n#$#: 9\r\n"
                  "#$\"#$#this is only text\r\nafter\r\n",
                  [&] { return Terminal().contains(QStringLiteral("after")); });
    EXPECT_FALSE(TabCaptions().contains(QStringLiteral("Fake")));
    EXPECT_TRUE(Terminal().contains(QStringLiteral("\n#$#this is only text\n")) || Terminal().startsWith(QStringLiteral("#$#this")))
        << Terminal().toStdString();
    EXPECT_FALSE(Terminal().contains(QStringLiteral("evil")));
    EXPECT_FALSE(Terminal().contains(QStringLiteral("WRONGKEY")));
    EXPECT_TRUE(DebugLines().join(QLatin1Char('\n')).contains(QStringLiteral("MCP: ")));

    // The user's own line that looks like MCP goes quoted.
    commandLine()->setText(QStringLiteral("#$#say hi"));
    sendButton()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().contains("#$\"#$#say hi\n"); }));
}

TEST_F(McpTest, UseMcpOffLeavesTheGreetingUnanswered)
{
    Start("MCP=0\n");
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return Terminal().contains(QStringLiteral("The First Room")); }));
    QTest::qWait(100);
    ProcessEvents();
    EXPECT_FALSE(peer.Received().contains("#$#"));
    EXPECT_TRUE(Terminal().contains(QStringLiteral("#$#mcp version: 2.1 to: 2.1")));
}

// A greeting printed by another player after the login is not the server's:
// no key, no negotiation.
TEST_F(ServerEditTest, APrintedGreetingAfterTheLoginIsNotAnswered)
{
    Start();
    SendAndSettle("*** Connected ***\r\nThe First Room\r\n#$#mcp version: 2.1 to: 2.1\r\nJoe grins.\r\n",
                  [&] { return Terminal().contains(QStringLiteral("Joe grins.")); });
    AdvanceMs(1000);
    Tick();
    ProcessEvents();
    EXPECT_FALSE(peer.Received().contains("#$#")) << peer.Received().toStdString();
    EXPECT_FALSE(w->Router().McpActive());
}

// A second double-click on a property whose tab has unsaved work asks
// before the value the Objects page shows replaces it.
TEST_F(ServerEditTest, APropertyOpenedAgainAsksBeforeReplacingUnsavedWork)
{
    NewWindow();
    auto* browser = w->findChild<TObjectBrowser*>();
    ASSERT_NE(browser, nullptr);
    const std::optional<MooValue> reply = ReadMooValue(QStringLiteral(
        "{\"t\", #97, \"Widget\", #2, #62, {0, 0, 0, 1, 0, 0}, {{#1, \"Root Class\"}}, 0, {}, "
        "{{#97, {{\"notes\", {#2, \"rc\"}, {{\"one\", \"two\"}}}}}, {#1, {}}}, {{#97, {}}, {#1, {}}}}"));
    ASSERT_TRUE(reply.has_value());
    browser->ShowDescription(ObjectBrowse::Read(*reply, QStringLiteral("#97")));
    ASSERT_EQ(browser->Description().properties.size(), 1) << browser->Description().error.toStdString();
    emit browser->PropertyOpenRequested(97, QStringLiteral("notes"));
    ProcessEvents();
    TSynEdit* ed = EditorOf(QStringLiteral("#97.notes"));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->Lines(), (QStringList{"one", "two"}));
    ed->SetCaretXY(1, 1);
    ed->textCursor().insertText(QStringLiteral("mine\n"));
    ASSERT_TRUE(ed->Modified());

    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        const qsizetype before = dialogs.size();
        Answer_(ok ? Ok() : Cancel());
        emit browser->PropertyOpenRequested(97, QStringLiteral("notes"));
        ProcessEvents();
        ASSERT_EQ(dialogs.size(), before + 1);
        EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("Replace them")));
        EXPECT_EQ(ed->Lines().contains(QStringLiteral("mine")), !ok);
        EXPECT_EQ(ed->Modified(), !ok);
    }
    // Unmodified, it opens again without a question.
    const qsizetype before = dialogs.size();
    emit browser->PropertyOpenRequested(97, QStringLiteral("notes"));
    ProcessEvents();
    EXPECT_EQ(dialogs.size(), before);
    EXPECT_EQ(TabCaptions(), QStringList{"#97.notes"});
}

} // namespace

// Server output in the terminal pane: styles read back from the pane, insertions,
// scrolling, telnet replies over a real socket, and random bytes.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "OutputStyle.h"
#include "StreamDecoder.h"
#include "TerminalPane.h"
#include "TestMooPeer.h"
#include "WindowTestBase.h"

namespace {

class TerminalTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        NewWindow();
        w->Stream().ClearDeferred();
        terminal()->clear();
    }

    // Style of the character at offset i of what was received.
    OutputStyle StyleAt(qint64 i) const
    {
        const TerminalText& text = terminal()->Text();
        return text.StyleAt(text.PosAtOffset(i));
    }
    // What was received, line breaks as LF.
    QString PaneText() const { return terminal()->toPlainText(); }
};

struct StyleExpect {
    QChar ch;
    QColor color;
    bool bold, italic, underline, strike;
};

struct StyleCase {
    const char* name;
    QByteArray bytes;
    std::vector<StyleExpect> expect; // for each visible character, in order
};

class TerminalStyleTest : public TerminalTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(TerminalStyleTest, ReadBackFromThePane)
{
    w->ReceivePiece(GetParam().bytes);
    terminal()->WriteNow();
    const QString text = PaneText();
    ASSERT_EQ(text.size(), static_cast<qsizetype>(GetParam().expect.size())) << text.toStdString();
    for (size_t i = 0; i < GetParam().expect.size(); ++i) {
        const StyleExpect& e = GetParam().expect[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(text.at(i), e.ch);
        const OutputStyle s = StyleAt(qint64(i));
        EXPECT_EQ(QColor::fromRgb(s.myfontcolor), e.color);
        EXPECT_EQ(bool(s.myfontStyle & fsBold), e.bold);
        EXPECT_EQ(bool(s.myfontStyle & fsItalic), e.italic);
        EXPECT_EQ(bool(s.myfontStyle & fsUnderline), e.underline);
        EXPECT_EQ(bool(s.myfontStyle & fsStrikeOut), e.strike);
        EXPECT_EQ(QColor::fromRgb(s.mycolor), QColor(Qt::black));
    }
}

const QColor white(255, 255, 255), red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalStyleTest,
    ::testing::Values(
        StyleCase{"A_bold_red_B_reset_C", "A\x1b[1;31mB\x1b[0mC",
                  {{'A', white, false, false, false, false}, {'B', red, true, false, false, false},
                   {'C', white, false, false, false, false}}},
        StyleCase{"bold_keeps_blue", "\x1b[34m\x1b[1mx", {{'x', blue, true, false, false, false}}},
        StyleCase{"background_and_bright_codes_change_nothing", "\x1b[32mg\x1b[42mh\x1b[91mi",
                  {{'g', green, false, false, false, false}, {'h', green, false, false, false, false},
                   {'i', green, false, false, false, false}}},
        StyleCase{"empty_sgr_resets", "\x1b[1;31ma\x1b[mb",
                  {{'a', red, true, false, false, false}, {'b', white, false, false, false, false}}},
        StyleCase{"italic_underline_strike_and_2_keeps_them", "\x1b[3;4;9mx\x1b[2my",
                  {{'x', white, false, true, true, true}, {'y', white, false, true, true, true}}},
        StyleCase{"erase_and_cursor_moves_ignored", "a\x1b[2Jb\x1b[1Ac",
                  {{'a', white, false, false, false, false}, {'b', white, false, false, false, false},
                   {'c', white, false, false, false, false}}},
        StyleCase{"later_parameter_wins", "\x1b[31;0ma\x1b[0;31mb",
                  {{'a', white, false, false, false, false}, {'b', red, false, false, false, false}}}),
    [](const auto& row) { return std::string(row.param.name); });

// The pane shows new text once per frame, not once per piece or per escape.
TEST_F(TerminalTest, PiecesReachThePaneInOneWriteAFrame)
{
    QSignalSpy writes(terminal(), &TerminalPane::textChanged);
    w->ReceivePiece("one\r\ntwo\r\nthree");
    EXPECT_EQ(writes.count(), 0); // not yet: once a frame, by itself
    EXPECT_TRUE(terminal()->HasPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.count() > 0; }, 2000));
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(PaneText(), QStringLiteral("one\ntwo\nthree"));
    // Several pieces, with escapes between differently styled runs: still one write.
    writes.clear();
    w->ReceivePiece("\r");
    w->ReceivePiece("\nfour\rfive\n");
    w->ReceivePiece("a\x1b[31mb\x1b[0mc");
    terminal()->WriteNow();
    EXPECT_EQ(writes.count(), 1);
    // A CR LF cut between two pieces is still one line break; a lone CR is one too.
    EXPECT_EQ(PaneText(), QStringLiteral("one\ntwo\nthree\nfour\nfive\nabc"));
    EXPECT_EQ(StyleAt(PaneText().size() - 2).myfontcolor, 0xFF0000u);
}

// The pane's lines, what a copy gives and the line under the caret are exactly
// the received lines, characters beyond ASCII included.
TEST_F(TerminalTest, LinesAreTheReceivedLines)
{
    QByteArray received;
    QStringList expected;
    for (int i = 0; i < 100; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + (i % 7 ? "" : " \xe9\xa0x");
        received += (i % 3 ? "\x1b[3" + QByteArray::number(i % 8) + "m" : QByteArray()) + line + "\r\n";
        expected << QString::fromLatin1(line);
    }
    w->ReceivePiece(received);
    terminal()->WriteNow();
    EXPECT_EQ(PaneText(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    EXPECT_EQ(terminal()->Text().LineCount(), 101);
    for (int i : {0, 1, 31, 32, 33, 64, 98, 99}) {
        SCOPED_TRACE(i);
        for (int offset : {0, 3}) {
            terminal()->SetCaret({i, offset});
            EXPECT_EQ(terminal()->CaretLine(), expected[i]);
            EXPECT_EQ(w->CaretLineOf(terminal()), expected[i]);
        }
    }
    terminal()->SetSelection({0, 5}, {98, 0});
    QApplication::clipboard()->clear();
    terminal()->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), expected.mid(0, 98).join(QLatin1Char('\n')).mid(5) + QLatin1Char('\n'));
}

TEST_F(TerminalTest, NewTextAtTheBottomDropsTheSelectionAndFollows)
{
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QByteArray many;
    for (int i = 0; i < 300; ++i)
        many += "line " + QByteArray::number(i) + "\r\n";
    w->ReceivePiece(many);
    terminal()->WriteNow();
    terminal()->SetSelection({298, 2}, {299, 3});
    terminal()->ScrollToBottom();
    ASSERT_TRUE(terminal()->IsAtBottom());
    w->ReceivePiece("newest\r\n");
    // Within a frame, by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !terminal()->HasSelection(); }, 2000));
    EXPECT_TRUE(terminal()->toPlainText().endsWith(QStringLiteral("newest\n")));
    EXPECT_EQ(terminal()->Caret(), terminal()->Text().End());
    EXPECT_EQ(terminal()->verticalScrollBar()->value(), terminal()->verticalScrollBar()->maximum());
    EXPECT_GT(terminal()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(terminal()->IsAtBottom());
}

// A 1 MiB line in colours, received in pieces as from a socket: kept whole and
// exact, a double click in the window selects a word and gives the whole line,
// a third click selects it, Ctrl+C copies it whole, typing goes to the command
// line, and, back at the bottom, the next text drops the selection and shows the end.
TEST_F(TerminalTest, ALongLineThroughTheWindow)
{
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QByteArray bytes = "before\r\n";
    QString line;
    for (int i = 0; line.size() < 1024 * 1024; ++i) {
        const QByteArray word = "item" + QByteArray::number(i) + (i % 5 ? " " : "\xe9 ");
        bytes += (i % 1000 == 0 ? QByteArray("\x1b[1;31m") : i % 1000 == 10 ? QByteArray("\x1b[0m") : QByteArray()) + word;
        line += QString::fromLatin1(word);
    }
    bytes += "\r\n";
    for (qsizetype at = 0; at < bytes.size(); at += 65536)
        w->ReceivePiece(bytes.mid(at, 65536));
    terminal()->WriteNow();
    ProcessEvents();
    ASSERT_EQ(terminal()->Text().LineCount(), 3);
    EXPECT_TRUE(terminal()->Text().Line(1) == line);
    const qint64 red = line.indexOf(QStringLiteral("item5001 ")), white = line.indexOf(QStringLiteral("item5011 "));
    EXPECT_EQ(terminal()->Text().StyleAt({1, red}).myfontcolor, 0xFF0000u);
    EXPECT_EQ(terminal()->Text().StyleAt({1, red}).myfontStyle, fsBold);
    EXPECT_EQ(terminal()->Text().StyleAt({1, white}).myfontcolor, 0xFFFFFFu);

    // Mouse clicks on the viewport, as the user makes them.
    QWidget* view = terminal()->viewport();
    const TermPos inWord{1, line.indexOf(QStringLiteral("item7777 ")) + 2};
    terminal()->EnsureVisible(inWord);
    const QRect cell = terminal()->CellRect(inWord);
    const QPoint pt(cell.left() + 1, cell.center().y());
    auto mouse = [&](QEvent::Type type, ulong time) {
        QMouseEvent e(type, pt, view->mapToGlobal(pt), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        e.setTimestamp(time);
        QApplication::sendEvent(view, &e);
    };
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pt); // a real click: it takes the focus
    EXPECT_EQ(terminal()->Caret(), inWord);
    EXPECT_EQ(QApplication::focusWidget(), terminal());
    mouse(QEvent::MouseButtonPress, 1000);
    mouse(QEvent::MouseButtonRelease, 1010);
    mouse(QEvent::MouseButtonDblClick, 1100);
    mouse(QEvent::MouseButtonRelease, 1110);
    ProcessEvents(); // the window's double-click handler runs after the pane's
    EXPECT_EQ(terminal()->SelectedText(), QStringLiteral("item7777"));
    EXPECT_TRUE(w->CaretLineOf(terminal()) == line);
    EXPECT_EQ(caretLabel()->text(), QString::number(w->LineNo()));
    mouse(QEvent::MouseButtonPress, 1200);
    mouse(QEvent::MouseButtonRelease, 1210);
    EXPECT_EQ(terminal()->SelectionStart(), (TermPos{1, 0}));
    EXPECT_EQ(terminal()->SelectionEnd(), (TermPos{1, line.size()}));
    QApplication::clipboard()->clear();
    QTest::keyClick(terminal(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text() == line);

    // Typing goes to the command line and leaves the pane as it was.
    QTest::keyClicks(terminal(), QStringLiteral("say"));
    EXPECT_EQ(commandLine()->text(), QStringLiteral("say"));
    EXPECT_EQ(QApplication::focusWidget(), commandLine());
    EXPECT_TRUE(terminal()->HasSelection());
    EXPECT_EQ(terminal()->Text().LineCount(), 3);

    terminal()->ScrollToBottom();
    w->ReceivePiece("after\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !terminal()->HasSelection(); }, 2000));
    EXPECT_EQ(terminal()->Text().Line(2), QStringLiteral("after"));
    EXPECT_TRUE(terminal()->IsAtBottom());
    EXPECT_GE(terminal()->verticalScrollBar()->maximum() + terminal()->VisibleRows(), 1024 * 1024 / terminal()->Columns());
}

TEST_F(TerminalTest, TelnetRequestsAreAnsweredOnTheSocketAndLogged)
{
    TestMooPeer peer;
    peer.SetWelcome({});
    WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\n");
    DestroyWindow();
    NewWindow();
    Tick();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
    // Split across two reads: the decoder's state carries over.
    peer.SendPieces({QByteArray("ab\xff\xfd", 4), QByteArray("\x18" "cd\r\n\xff\xfb\x01\xff\xf1", 10)});
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().size() >= 6; }));
    EXPECT_EQ(peer.Received(), QByteArray("\xff\xfb\x18\xff\xfd\x01", 6));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("DO Terminal Type")));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("WILL 1")));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Cmd=241")));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return terminal()->toPlainText().contains(QStringLiteral("abcd")); }));
}

// Random bytes in random piece sizes through the real socket: the pane shows
// exactly the text a decoder makes of the same bytes, the examiner gets exactly
// its lines, and telnet still works after.
class RandomProbe : public TfrmTarnwickMain {
public:
    QStringList lines;
    RandomProbe()
    {
        connect(this, &TfrmTarnwickMain::LineExamined, this, [this](const QString& line) { lines << line; });
    }
};

// What a decoder alone makes of the bytes: the text for the pane and the lines.
class ReferenceSink : public DecoderSink {
public:
    QString text;
    QStringList lines;
    void SendTelnet(const QByteArray&) override {}
    void AddDebug(const QString&) override {}
    void FlushText(const QString& pending) override { text += pending; }
    void ProcessEscape(QChar, const QStringList&) override {}
    void ExamineLine(const QString& line) override { lines << line; }
    void ProcessDump() override {}
};

TEST_F(TerminalTest, RandomBytesThroughTheSocket)
{
    TestMooPeer peer;
    peer.SetWelcome({});
    WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\n");
    DestroyWindow();
    auto* probe = new RandomProbe;
    w.reset(probe);
    queueTimer()->stop();
    Tick();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
    terminal()->clear();

    QRandomGenerator rng(20261216);
    QByteArray all;
    while (all.size() < 3 * 1024 * 1024) {
        QByteArray piece(1 + rng.bounded(8192), Qt::Uninitialized);
        for (char& b : piece)
            b = static_cast<char>(rng.bounded(256));
        all += piece;
        peer.Send(piece);
        if (rng.bounded(8) == 0)
            QTest::qWait(1);
    }
    // Close any escape sequence and telnet command the random tail left open, then ask.
    const QByteArray tail("\x00m\nend\n\xff\xfd\x1f", 10);
    all += tail;
    peer.Send(tail);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return probe->lines.contains(QStringLiteral("end")); }, 60000));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().endsWith(QByteArray("\xff\xfb\x1f", 3)); }, 5000));
    terminal()->WriteNow();

    ReferenceSink ref;
    StreamDecoder reference(ref);
    reference.Feed(all, 0);
    reference.Flush();
    EXPECT_EQ(probe->lines.size(), ref.lines.size());
    EXPECT_TRUE(probe->lines == ref.lines);
    QString expected = ref.text;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString shown = PaneText();
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected);
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("DO Negotiate Window Size")));
}

// The program's own notice: grey italic, on a line of its own, and never seen
// by the examiner or a dump capture.
TEST_F(TerminalTest, NoticeHasALookOfItsOwnAndStaysOutOfTheStream)
{
    // A dump recording on a connection that then closed: the recording goes on.
    TestMooPeer peer;
    peer.SetWelcome({});
    WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\n");
    DestroyWindow();
    auto* probe = new RandomProbe;
    w.reset(probe);
    queueTimer()->stop();
    Tick();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
    w->Router().StartDump(QStringLiteral("#1"), now);
    ASSERT_TRUE(w->Decoder().capture);
    connectBox()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    terminal()->clear();
    w->ReceivePiece("You say, \"hi\"\r\n> ");
    commandLine()->setText(QStringLiteral("look"));
    sendButton()->click(); // not connected
    w->ReceivePiece("prompt continues\r\n");
    terminal()->WriteNow();
    EXPECT_EQ(PaneText(), QStringLiteral("You say, \"hi\"\n> \nNot sent, not connected: look\nprompt continues\n"));
    const qint64 at = PaneText().indexOf(QStringLiteral("Not sent"));
    const OutputStyle f = StyleAt(at + 1);
    EXPECT_EQ(QColor::fromRgb(f.myfontcolor), QColor(128, 128, 128));
    EXPECT_TRUE(f.myfontStyle & fsItalic);
    EXPECT_EQ(QColor::fromRgb(f.mycolor), QColor(Qt::black));
    EXPECT_EQ(StyleAt(PaneText().indexOf(QStringLiteral("prompt"))).myfontcolor, 0xFFFFFFu);
    // No colour of the server's table is grey.
    for (int code = 30; code <= 37; ++code) {
        OutputStyle style;
        style.ProcessEscape(QLatin1Char('m'), {QString::number(code)});
        EXPECT_NE(style.myfontcolor, f.myfontcolor);
    }
    EXPECT_EQ(probe->lines, (QStringList{"You say, \"hi\"", "> prompt continues"}));
    EXPECT_FALSE(w->Decoder().captureList.contains(QStringLiteral("Not sent")));
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    // Ctrl+Up brings it back.
    previousCommandAction()->trigger();
    EXPECT_EQ(commandLine()->text(), QStringLiteral("look"));
}

// Opening or closing a pane beside the terminal keeps it at its end when it was there.
TEST_F(TerminalTest, TogglingPanesKeepsTheEndInView)
{
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QByteArray many;
    for (int i = 0; i < 300; ++i)
        many += "line " + QByteArray::number(i) + " with some words to wrap when the pane narrows\r\n";
    w->ReceivePiece(many);
    terminal()->WriteNow();
    QScrollBar* bar = terminal()->verticalScrollBar();
    for (QAction* toggle : {debugAction(), stackAction(), debugAction(), stackAction()}) {
        SCOPED_TRACE(toggle->objectName().toStdString());
        toggle->trigger();
        ProcessEvents();
        EXPECT_EQ(bar->value(), bar->maximum());
    }
    // Scrolled up by the user: toggling leaves the view where it is.
    bar->setValue(10);
    debugAction()->trigger();
    ProcessEvents();
    EXPECT_EQ(bar->value(), 10);
    debugAction()->trigger();
}

} // namespace

// Server output in the terminal pane: styles read back from the pane, insertions,
// scrolling, telnet replies over a real socket, and random bytes.
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "TerminalWriter.h"
#include "TestMooPeer.h"
#include "WindowTestBase.h"

namespace {

class TerminalTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        NewWindow();
        w->whenfinished = nullptr;
        w->Memo1->clear();
        base = w->Memo1->document()->characterCount() - 1;
    }

    // Format of the character at offset i of what was received.
    QTextCharFormat FormatAt(int i) const
    {
        QTextCursor c(w->Memo1->document());
        c.setPosition(base + i + 1);
        return c.charFormat();
    }
    // What was received, with the pane's line breaks (paragraph or line separators) as LF.
    QString PaneText() const
    {
        QString t = w->Memo1->document()->toRawText().mid(base);
        t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        t.replace(QChar::LineSeparator, QLatin1Char('\n'));
        return t;
    }

    int base = 0;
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
    w->ScrollTerminalToEnd();
    const QString text = PaneText();
    ASSERT_EQ(text.size(), static_cast<qsizetype>(GetParam().expect.size())) << text.toStdString();
    for (size_t i = 0; i < GetParam().expect.size(); ++i) {
        const StyleExpect& e = GetParam().expect[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(text.at(i), e.ch);
        const QTextCharFormat f = FormatAt(int(i));
        EXPECT_EQ(f.foreground().color(), e.color);
        EXPECT_EQ(f.fontWeight() == QFont::Bold, e.bold);
        EXPECT_EQ(f.fontItalic(), e.italic);
        EXPECT_EQ(f.fontUnderline(), e.underline);
        EXPECT_EQ(f.fontStrikeOut(), e.strike);
        EXPECT_EQ(f.background().color(), QColor(Qt::black));
        EXPECT_EQ(f.fontFamilies().toStringList().value(0), QStringLiteral("Courier"));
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

TEST_F(TerminalTest, APieceWithoutEscapesIsOneInsertion)
{
    const int before = w->flushCount;
    w->ReceivePiece("one\r\ntwo\r\nthree");
    EXPECT_EQ(w->flushCount - before, 1);
    // The pane is written once a frame, by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PaneText().isEmpty(); }, 2000));
    EXPECT_EQ(PaneText(), QStringLiteral("one\ntwo\nthree"));
    // A CR LF cut between two pieces is still one line break; a lone CR is one too.
    w->ReceivePiece("\r");
    w->ScrollTerminalToEnd();
    w->ReceivePiece("\nfour\rfive\n");
    w->ScrollTerminalToEnd();
    EXPECT_EQ(PaneText(), QStringLiteral("one\ntwo\nthree\nfour\nfive\n"));
    // Each escape character flushes what came before it.
    const int mid = w->flushCount;
    w->ReceivePiece("a\x1b[31mb\x1b[0mc");
    EXPECT_EQ(w->flushCount - mid, 3);
}

// Many lines share one paragraph of the pane; the pane's text, what a copy gives
// and the line under the caret are still the received lines.
TEST_F(TerminalTest, LinesSurviveBeingGroupedIntoParagraphs)
{
    QByteArray received;
    QStringList expected;
    for (int i = 0; i < 100; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + (i % 7 ? "" : " \xe9\xa0x");
        received += (i % 3 ? "\x1b[3" + QByteArray::number(i % 8) + "m" : QByteArray()) + line + "\r\n";
        expected << QString::fromLatin1(line);
    }
    w->ReceivePiece(received);
    w->ScrollTerminalToEnd();
    EXPECT_EQ(PaneText(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    EXPECT_LT(w->Memo1->document()->blockCount(), 100); // grouped, not one block per line
    EXPECT_EQ(w->Memo1->toPlainText().mid(base), expected.join(QLatin1Char('\n')).replace(QChar(0xA0), QLatin1Char(' ')) + QLatin1Char('\n'));
    for (int i : {0, 1, 31, 32, 33, 64, 99}) {
        SCOPED_TRACE(i);
        const int lineStart = int(base + expected.mid(0, i).join(QLatin1Char('\n')).size() + (i ? 1 : 0));
        for (int offset : {0, 3}) {
            QTextCursor c(w->Memo1->document());
            c.setPosition(lineStart + offset);
            EXPECT_EQ(TerminalWriter::LineAt(c), expected[i]);
        }
    }
}

TEST_F(TerminalTest, NewTextDropsTheSelectionAndScrollsToTheBottom)
{
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QByteArray many;
    for (int i = 0; i < 300; ++i)
        many += "line " + QByteArray::number(i) + "\r\n";
    w->ReceivePiece(many);
    w->ScrollTerminalToEnd();
    QTextCursor sel(w->Memo1->document());
    sel.setPosition(base + 2);
    sel.setPosition(base + 8, QTextCursor::KeepAnchor);
    w->Memo1->setTextCursor(sel);
    w->Memo1->verticalScrollBar()->setValue(0);
    w->ReceivePiece("newest\r\n");
    // Within a frame, by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Memo1->textCursor().hasSelection(); }, 2000));
    EXPECT_TRUE(w->Memo1->toPlainText().endsWith(QStringLiteral("newest\n")));
    EXPECT_EQ(w->Memo1->textCursor().position(), w->Memo1->document()->characterCount() - 1);
    EXPECT_EQ(w->Memo1->verticalScrollBar()->value(), w->Memo1->verticalScrollBar()->maximum());
    EXPECT_GT(w->Memo1->verticalScrollBar()->maximum(), 0);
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
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Memo1->toPlainText().contains(QStringLiteral("abcd")); }));
}

// Random bytes in random piece sizes through the real socket: nothing breaks, no
// telnet or escape byte is ever shown or delivered, and telnet still works after.
class RandomProbe : public TfrmTarnwickMain {
public:
    QStringList lines;
    void Collect(QObject*, const QString& line) { lines << line; }
};

TEST_F(TerminalTest, RandomBytesThroughTheSocket)
{
    TestMooPeer peer;
    peer.SetWelcome({});
    WriteIni("[Connection]\nServer=" + peer.Address().toUtf8() + "\n");
    DestroyWindow();
    auto* probe = new RandomProbe;
    w.reset(probe);
    w->tmrQueue->stop();
    w->OnExamineLine = static_cast<TExamineLine>(&RandomProbe::Collect);
    Tick();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));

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
    peer.Send(QByteArray("\x00m\nend\n\xff\xfd\x1f", 10));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return probe->lines.contains(QStringLiteral("end")); }, 60000));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.Received().endsWith(QByteArray("\xff\xfb\x1f", 3)); }, 5000));
    for (const QString& line : probe->lines) {
        ASSERT_FALSE(line.contains(QChar(27)));
        ASSERT_FALSE(line.contains(QChar(255)));
    }
    w->ScrollTerminalToEnd();
    const QString pane = w->Memo1->toPlainText();
    EXPECT_FALSE(pane.contains(QChar(27)));
    EXPECT_FALSE(pane.contains(QChar(255)));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("DO Negotiate Window Size")));
}

} // namespace

// LambdaCore's local edit as a conversation, alone: read only as the answer
// to an editor command the user typed, its text held back while it comes,
// and given back when it never ends.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "LocalEditConversation.h"
#include "RecordingEffects.h"

namespace {

// Base time in milliseconds for every call. The tests pass offsets from it, such as kT0 + 100 or
// kT0 + 30'000, so only the differences between times matter.
constexpr qint64 kT0 = 1'800'000'000'000LL;

// One row holds a typed command line and whether StartsServerEditor is expected to accept it.
struct EditorCommandCase {
    const char* command;
    bool starts;
};

class EditorCommandTest : public ::testing::TestWithParam<EditorCommandCase> {};

// The rows expect leading blanks and letter case to be ignored, so "  @EDIT me.description" starts
// an editor. A command word counts only in the listed forms: "@repl" and "@reply 3" start one,
// while "@rep", "@replyx" and "@editor" do not, and an empty line never does.
TEST_P(EditorCommandTest, TheCommandsThatStartTheServersEditor)
{
    EXPECT_EQ(LocalEditConversation::StartsServerEditor(QString::fromLatin1(GetParam().command)), GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EditorCommandTest,
    ::testing::Values(EditorCommandCase{"@edit #97:foo", true}, EditorCommandCase{"  @EDIT me.description", true},
                      EditorCommandCase{"@notedit here", true}, EditorCommandCase{"@repl", true},
                      EditorCommandCase{"@reply 3", true}, EditorCommandCase{"@rep", false},
                      EditorCommandCase{"@replyx", false}, EditorCommandCase{"@quick", true},
                      EditorCommandCase{"@quickr", true}, EditorCommandCase{"@qsend", true},
                      EditorCommandCase{"@editor", false}, EditorCommandCase{"look", false},
                      EditorCommandCase{"", false}),
    [](const auto& p) {
        // Test names may hold only letters, digits and '_', so every other character becomes '_'.
        // The row index is appended because different commands can map to the same name. The empty
        // command yields no characters and is named "empty" instead.
        std::string name;
        for (const char* s = p.param.command; *s; ++s)
            name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
        return name.empty() ? std::string("empty") : name + "_" + std::to_string(p.index);
    });

// This fixture joins a conversation to a recording host and a recording effects sink. The tests
// read host.held while an edit is being read, and fx.With(text) to list the recorded effects that
// match a text.
class LocalEditTest : public ::testing::Test {
protected:
    // Members are built in declaration order, fx then host then edits, so both references handed
    // to edits point at objects already constructed.
    LocalEditTest() : host(fx), edits(host, fx) {}

    // Lines received at now; the ones the edit did not take.
    QStringList Receive(const QStringList& lines, qint64 now)
    {
        // Read returns true for a line the conversation took. Only the other lines are collected,
        // in order, to stand for what the user would see.
        QStringList passed;
        for (const QString& l : lines) {
            if (!edits.Read(l, now))
                passed << l;
        }
        return passed;
    }

    RecordingEffects fx;
    RecordingHost host;
    LocalEditConversation edits;
};

const QStringList kEdit = {"#$# edit name: Memo upload: @set-note-text #2.description", "some text", "..dotted", "."};

// One editor command makes one edit expected. The header and first line are taken and the host is
// held. The remaining two lines finish the edit: the hold ends, one local-edit effect reports 2
// lines, all four lines are hidden, and nothing is expected any more.
TEST_F(LocalEditTest, AnEditAskedForIsHeldBackAndOpens)
{
    edits.UserCommand(kT0, QStringLiteral("@notedit #2.description"));
    EXPECT_EQ(edits.Expected(), 1);
    EXPECT_TRUE(Receive(kEdit.mid(0, 2), kT0 + 100).isEmpty());
    EXPECT_TRUE(edits.Reading());
    EXPECT_TRUE(host.held);
    EXPECT_TRUE(Receive(kEdit.mid(2), kT0 + 100).isEmpty());
    EXPECT_FALSE(edits.Reading());
    EXPECT_FALSE(host.held);
    EXPECT_EQ(fx.With(QStringLiteral("local edit")),
              QStringList{"  local edit Memo upload @set-note-text #2.description lines 2"});
    EXPECT_EQ(fx.With(QStringLiteral("hide")).size(), kEdit.size());
    EXPECT_EQ(edits.Expected(), 0);
}

// headerAfterMs is how long after kT0, where any command was typed, the header arrives.
struct UnaskedCase {
    const char* name;
    const char* command; // "" none
    qint64 headerAfterMs;
};

class UnaskedEditTest : public LocalEditTest, public ::testing::WithParamInterface<UnaskedCase> {};

// Every row leaves all four lines passing through unchanged, hides none, opens no edit and gives
// exactly one notice. The rows cover no command, a command that starts no editor, and an editor
// command whose header comes 30'000 ms later, when it no longer counts.
TEST_P(UnaskedEditTest, AHeaderNobodyAskedForIsText)
{
    const UnaskedCase& c = GetParam();
    if (*c.command)
        edits.UserCommand(kT0, QString::fromLatin1(c.command));
    EXPECT_EQ(Receive(kEdit, kT0 + c.headerAfterMs), kEdit);
    EXPECT_TRUE(fx.With(QStringLiteral("  local edit ")).isEmpty());
    EXPECT_TRUE(fx.With(QStringLiteral("hide")).isEmpty());
    EXPECT_EQ(fx.With(QStringLiteral("notice A local edit arrived that no command of yours asked for")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Headers, UnaskedEditTest,
                         ::testing::Values(UnaskedCase{"nobody_asked", "", 0}, UnaskedCase{"another_command", "look", 100},
                                           UnaskedCase{"thirty_seconds_late", "@edit #97:foo", 30'000}),
                         [](const auto& p) { return std::string(p.param.name); });

// Three unasked headers arrive at 0, 59'000 and 60'000 ms. The one at 59 s falls inside the minute
// after the first notice and gives none; the one at exactly 60 s gives the second, so 2 notices.
// Each header still records its own "answers no editor command" effect, 3 in all.
TEST_F(LocalEditTest, TheNoticeOfAnUnaskedEditComesOnceAMinute)
{
    Receive(kEdit.mid(0, 1), kT0);
    Receive(kEdit.mid(0, 1), kT0 + 59'000);
    Receive(kEdit.mid(0, 1), kT0 + 60'000);
    EXPECT_EQ(fx.With(QStringLiteral("notice")).size(), 2);
    EXPECT_EQ(fx.With(QStringLiteral("answers no editor command")).size(), 3);
}

// Each row sets when text last arrived and when Tick runs, both as offsets from the header, and
// whether that tick gives the held lines back.
struct ReleaseCase {
    const char* name;
    qint64 quietSinceMs; // the last text, after the header
    qint64 tickMs;       // the tick, after the header
    bool released;
};

class ReleaseTest : public LocalEditTest, public ::testing::WithParamInterface<ReleaseCase> {};

// The header and two lines of text arrive at kT0 with no closing ".". When released, Tick returns
// the held lines without the header, three lines are recorded as shown, and reading and the hold
// both end. Otherwise nothing comes back and the edit stays open.
TEST_P(ReleaseTest, AnEditThatStopsGivesItsLinesBack)
{
    const ReleaseCase& c = GetParam();
    edits.UserCommand(kT0, QStringLiteral("@edit #97:foo"));
    Receive(kEdit.mid(0, 3), kT0);
    const QStringList again = edits.Tick(kT0 + c.tickMs, kT0 + c.quietSinceMs);
    if (c.released) {
        EXPECT_EQ(again, kEdit.mid(1, 2)); // the header is no reply of anyone's
        EXPECT_EQ(fx.With(QStringLiteral("  shown ")).size(), 3);
        EXPECT_FALSE(edits.Reading());
        EXPECT_FALSE(host.held);
    } else {
        EXPECT_TRUE(again.isEmpty());
        EXPECT_TRUE(edits.Reading());
        EXPECT_TRUE(host.held);
    }
}

// With no text after the header, 4'999 ms of quiet keeps the edit and 5'000 ms releases it. With
// text still arriving at 26'000 ms, a tick at 29'999 ms keeps it. A tick at 30'000 ms releases it
// although only 4 s are quiet, so a second bound is counted from the header.
INSTANTIATE_TEST_SUITE_P(Ticks, ReleaseTest,
                         ::testing::Values(ReleaseCase{"quiet_4_s", 0, 4'999, false},
                                           ReleaseCase{"quiet_5_s", 0, 5'000, true},
                                           ReleaseCase{"text_still_coming_29_s", 26'000, 29'999, false},
                                           ReleaseCase{"text_still_coming_30_s", 26'000, 30'000, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Two editor commands raise the expectation, then the header and one line of text arrive. Losing
// the connection drops the hold, clears every expectation and opens the single line that came,
// marked incomplete.
TEST_F(LocalEditTest, ALostConnectionOpensTheTextAsFarAsItCame)
{
    edits.UserCommand(kT0, QStringLiteral("@edit #97:foo"));
    edits.UserCommand(kT0, QStringLiteral("@edit #97:bar"));
    Receive(kEdit.mid(0, 2), kT0);
    edits.ConnectionLost();
    EXPECT_FALSE(host.held);
    EXPECT_EQ(edits.Expected(), 0);
    EXPECT_EQ(fx.With(QStringLiteral("local edit")),
              QStringList{"  local edit Memo upload @set-note-text #2.description lines 1 incomplete"});
    // A command typed before the next connection opens is not carried over, because
    // ConnectionOpened clears the expectation again.
    edits.UserCommand(kT0, QStringLiteral("@edit #97:foo"));
    edits.ConnectionOpened();
    EXPECT_EQ(edits.Expected(), 0);
}

} // namespace

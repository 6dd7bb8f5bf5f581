// The answer to a saved local edit alone: the prompt passes, the next line answers.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "RecordingEffects.h"
#include "SavedEditAnswer.h"

namespace {

// lines are fed in order after one upload; answer is the text expected in the log, or "" when the
// lines hold no answer yet.
struct AnswerCase {
    const char* name;
    std::vector<const char*> lines;
    const char* answer; // "" none yet
};

class SavedEditAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SavedEditAnswerTest, TheFirstLineAfterThePromptAnswers)
{
    const AnswerCase& c = GetParam();
    RecordingEffects fx;
    RecordingHost host(fx);
    SavedEditAnswer answers(fx, host);
    // Uploading edit 3 from tab 12 makes one answer owed; the log names tab 12, while the host is
    // told 3.
    answers.Uploaded(3, 12);
    for (const char* l : c.lines)
        EXPECT_FALSE(answers.Read(3, QString::fromLatin1(l))); // the resting reader sees every line too
    // A non-empty answer means exactly one log line and one host call for edit 3, with nothing
    // left owed.
    if (*c.answer) {
        EXPECT_EQ(fx.With(QStringLiteral("edit answer")), QStringList{QStringLiteral("  edit answer for tab 12: ")
                                                                      + QString::fromLatin1(c.answer)});
        EXPECT_EQ(host.answered, QList<quint64>{3});
        EXPECT_EQ(answers.Owed(), 0);
    } else {
        EXPECT_TRUE(fx.With(QStringLiteral("edit answer")).isEmpty());
        EXPECT_EQ(answers.Owed(), 1);
    }
}

// Each instance is named by its name field, so names must keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, SavedEditAnswerTest,
    ::testing::Values(
        AnswerCase{"prompt_only", {"[Type lines of input; use `.' to end, or `@abort' to abort the command.]"}, ""},
        AnswerCase{"empty_line", {""}, ""},
        AnswerCase{"set_text",
                   {"[Type lines of input; use `.' to end, or `@abort' to abort the command.]", "Set text of Memo (#98)."},
                   "Set text of Memo (#98)."},
        AnswerCase{"an_error_without_a_prompt", {"Error:  Permission denied"}, "Error:  Permission denied"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SavedEditAnswer, AnswersComeInTheOrderTheEditsWent)
{
    RecordingEffects fx;
    RecordingHost host(fx);
    SavedEditAnswer answers(fx, host);
    answers.Uploaded(1, 10);
    answers.Uploaded(2, 20);
    // Each line goes to the oldest edit still owed: the first line answers edit 1 from tab 10, the
    // second answers edit 2 from tab 20.
    answers.Read(1, QStringLiteral("Set text of A (#1)."));
    answers.Read(2, QStringLiteral("Set text of B (#2)."));
    EXPECT_EQ(fx.With(QStringLiteral("edit answer")),
              (QStringList{"  edit answer for tab 10: Set text of A (#1).", "  edit answer for tab 20: Set text of B (#2)."}));
    answers.Uploaded(3, 30);
    // The edit still owed when the connection is lost is dropped without an answer, so the count
    // falls to 0.
    answers.ConnectionLost();
    EXPECT_EQ(answers.Owed(), 0);
}

} // namespace

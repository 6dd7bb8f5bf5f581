// FormatLikeTheServer against what LambdaMOO 1.8 and ToastStunt 2.7.3 listed
// (verb_code()) for code programmed on them: the cases of language_cases.txt
// (language_printed_*.txt) and of layout_cases.txt (layout_printed_*.txt).
#include <gtest/gtest.h>

#include "LanguageCases.h"
#include "LayoutCases.h"
#include "MooFormat.h"
#include "MooSyntax.h"
#include "QStringPrint.h"

namespace {

constexpr MooDialect lambda = MooDialect::LambdaMoo;
constexpr MooDialect toast = MooDialect::ToastStunt;

// The lines are joined only for failure messages.
QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// This holds the two printed fixture files of one server and the dialect they were listed under.
// The language file name is what gtest prints for the parameter.
struct Server {
    const char* language;
    const char* layout;
    MooDialect dialect;
};

std::ostream& operator<<(std::ostream& os, const Server& s)
{
    return os << s.language;
}

class RecordedFormatTest : public ::testing::TestWithParam<Server> {};

// Each verb the server took lists as the server listed it; each it refused gives nothing.
TEST_P(RecordedFormatTest, ListsTheLanguageCasesAsTheServer)
{
    const std::optional<QList<LanguageCases::Case>> cases
        = LanguageCases::Read(QStringLiteral(TARNWICK_FIXTURES "/language_cases.txt"));
    const std::optional<QList<LanguageCases::Case>> recorded
        = LanguageCases::Read(QStringLiteral(TARNWICK_FIXTURES "/") + QString::fromLatin1(GetParam().language));
    ASSERT_TRUE(cases.has_value());
    ASSERT_TRUE(recorded.has_value());
    const MooDialect dialect = GetParam().dialect;
    // next walks the recorded file in step with the cases this dialect takes, so both files must
    // list those cases in the same order. The name check stops at the first mismatch.
    qsizetype next = 0;
    int compact = 0;
    for (const LanguageCases::Case& c : *cases) {
        if (!c.For(dialect))
            continue;
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_LT(next, recorded->size());
        const LanguageCases::Case& r = recorded->at(next++);
        ASSERT_EQ(r.name, c.name);
        const std::optional<QStringList> listed = FormatLikeTheServer(c.code, dialect);
        // A recorded error list means the server refused the verb, so the formatter must give no
        // listing. The streamed listing is built only when the expectation fails, which is exactly
        // when it has a value.
        if (!r.errors.isEmpty()) {
            EXPECT_FALSE(listed.has_value()) << joined(*listed).toStdString();
            continue;
        }
        ASSERT_TRUE(listed.has_value()) << joined(c.code).toStdString();
        EXPECT_EQ(*listed, r.code) << joined(c.code).toStdString();
        // The server's own listing is its layout already.
        EXPECT_EQ(FormatLikeTheServer(r.code, dialect).value_or(QStringList()), r.code);
        // At least 20 compact cases must have been listed, so a fixture that lost them fails
        // instead of passing with fewer checks.
        compact += c.name.startsWith(QLatin1String("compact "));
    }
    // Every recorded entry must be consumed. Entries left over mean the two files have drifted
    // apart.
    EXPECT_EQ(next, recorded->size());
    EXPECT_GE(compact, 20);
}

TEST_P(RecordedFormatTest, ListsTheLayoutCasesAsTheServer)
{
    const std::optional<QList<LayoutCases::Case>> cases
        = LayoutCases::Read(QStringLiteral(TARNWICK_FIXTURES "/layout_cases.txt"));
    const std::optional<QList<LayoutCases::Case>> printed
        = LayoutCases::Read(QStringLiteral(TARNWICK_FIXTURES "/") + QString::fromLatin1(GetParam().layout));
    ASSERT_TRUE(cases.has_value());
    ASSERT_TRUE(printed.has_value());
    const MooDialect dialect = GetParam().dialect;
    qsizetype next = 0;
    for (const LayoutCases::Case& c : *cases) {
        // Cases marked toastOnly are skipped before next advances, so LambdaMOO's printed file
        // holds no entry for them.
        if (c.toastOnly && dialect != toast)
            continue;
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_LT(next, printed->size());
        const LayoutCases::Case& p = printed->at(next++);
        // value_or turns a refusal into an empty list, so a refusal compares equal only to an
        // empty printed listing. The near miss of each case is held to the same rule.
        EXPECT_EQ(FormatLikeTheServer(c.code, dialect).value_or(QStringList()), p.code);
        EXPECT_EQ(FormatLikeTheServer(c.nearMiss, dialect).value_or(QStringList()), p.nearMiss);
    }
    EXPECT_EQ(next, printed->size());
}

// The lambda names each instance after its dialect, so test names end in LambdaMoo or ToastStunt
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Servers, RecordedFormatTest,
                         ::testing::Values(Server{"language_printed_lambdamoo.txt", "layout_printed_lambdamoo.txt", lambda},
                                           Server{"language_printed_toaststunt.txt", "layout_printed_toaststunt.txt",
                                                  toast}),
                         [](const auto& s) { return s.param.dialect == toast ? "ToastStunt" : "LambdaMoo"; });

TEST(FormatTest, NothingForCodeTheServerRefuses)
{
    EXPECT_FALSE(FormatLikeTheServer({QStringLiteral("x = ;")}, lambda).has_value());
    EXPECT_FALSE(FormatLikeTheServer({QStringLiteral("break;")}, lambda).has_value());
    EXPECT_FALSE(FormatLikeTheServer({QStringLiteral("x = nosuchfunction();")}, lambda).has_value());
    // An empty verb is accepted and gives an empty listing rather than no value. The "?" default
    // tells those two outcomes apart.
    EXPECT_EQ(FormatLikeTheServer(QStringList(), lambda).value_or(QStringList{QStringLiteral("?")}), QStringList());
}

TEST(FormatTest, AnUnknownServerTriesLambdaMooFirst)
{
    // 2^.5 has a LambdaMOO reading, a power of 0.5, and the output shows that reading was taken.
    // The map below has none, so its listing comes from ToastStunt.
    EXPECT_EQ(FormatLikeTheServer({QStringLiteral("s=2^.5;")}, MooDialect::Unknown).value_or(QStringList()),
              QStringList{QStringLiteral("s = 2 ^ 0.5;")});
    EXPECT_EQ(FormatLikeTheServer({QStringLiteral("m=[1->2];")}, MooDialect::Unknown).value_or(QStringList()),
              QStringList{QStringLiteral("m = [1 -> 2];")});
}

} // namespace

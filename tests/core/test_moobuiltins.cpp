// MooBuiltins: function_info() as both real servers gave it (function_info_*.txt,
// written by test_real_language) read into a table, and the table compiled in
// from the servers' sources equal to it.
#include <QFile>
#include <gtest/gtest.h>

#include "MooBuiltins.h"
#include "MooValue.h"
#include "QStringPrint.h"

namespace {

// Reads a fixture written from a real server's function_info() reply and parses it as an eval
// reply. A missing file gives nullopt, which the test then fails on.
std::optional<MooValue> recorded(const char* file)
{
    QFile f(QStringLiteral(TARNWICK_FIXTURES "/") + QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ReadEvalReply(QString::fromLatin1(f.readAll()).trimmed());
}

// One server's fixture file, the dialect whose compiled-in table must match it, and the number of
// functions it listed.
struct Server {
    const char* file;
    MooDialect dialect;
    int count;
};

// Lets gtest print a parameter by its fixture name.
std::ostream& operator<<(std::ostream& os, const Server& s)
{
    return os << s.file;
}

class FunctionInfoTest : public ::testing::TestWithParam<Server> {};

TEST_P(FunctionInfoTest, TheSourcesTableIsWhatTheServerSays)
{
    const std::optional<MooValue> info = recorded(GetParam().file);
    ASSERT_TRUE(info.has_value());
    QString why;
    // A reply FromFunctionInfo rejects leaves its reason in `why`, which the assertion prints.
    const std::optional<MooBuiltins> server = MooBuiltins::FromFunctionInfo(*info, &why);
    ASSERT_TRUE(server.has_value()) << why.toStdString();
    EXPECT_EQ(server->All().size(), GetParam().count);

    const MooBuiltins& source = MooBuiltins::Default(GetParam().dialect);
    // Equal sizes, plus each server function found by name with equal argument counts and types,
    // are what make the two tables agree.
    ASSERT_EQ(source.All().size(), server->All().size());
    for (const MooBuiltin& f : server->All()) {
        SCOPED_TRACE(f.name.toStdString());
        const MooBuiltin* ours = source.Find(f.name);
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(ours->minArgs, f.minArgs);
        EXPECT_EQ(ours->maxArgs, f.maxArgs);
        EXPECT_EQ(ours->argTypes, f.argTypes);
    }
}

// Test names come from the dialect, "LambdaMoo" or "ToastStunt", instead of a running index.
INSTANTIATE_TEST_SUITE_P(Servers, FunctionInfoTest,
                         ::testing::Values(Server{"function_info_lambdamoo.txt", MooDialect::LambdaMoo, 128},
                                           Server{"function_info_toaststunt.txt", MooDialect::ToastStunt, 239}),
                         [](const auto& s) { return s.param.dialect == MooDialect::ToastStunt ? "ToastStunt" : "LambdaMoo"; });

// A reply is accepted only as a list of {name, min, max, {types}} entries, with integer counts and
// integer types, a non-empty name, and max no less than min. A max of -1 means no limit, as the
// tostr case shows.
TEST(FunctionInfoTest, OnlyItsListIsRead)
{
    const struct {
        const char* literal;
        bool ok;
    } cases[] = {
        {R"({{"length", 1, 1, {-1}}})", true},
        {R"({})", true},
        {R"("length")", false},
        {R"({{"length", 1, 1}})", false}, // no types
        {R"({{"length", "1", 1, {-1}}})", false},
        {R"({{"length", 1, 1, {"any"}}})", false},
        {R"({{"length", 2, 1, {}}})", false}, // fewer at most than at least
        {R"({{"", 0, 0, {}}})", false},
        {R"({{"tostr", 0, -1, {}}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const std::optional<MooValue> v = ReadMooValue(QString::fromLatin1(c.literal));
        ASSERT_TRUE(v.has_value());
        QString why;
        EXPECT_EQ(MooBuiltins::FromFunctionInfo(*v, &why).has_value(), c.ok) << why.toStdString();
        // `why` is set exactly when the read fails.
        EXPECT_EQ(why.isEmpty(), c.ok);
    }
}

TEST(BuiltinsTest, FoundWithoutRegardToCase)
{
    const MooBuiltins& table = MooBuiltins::Default(MooDialect::LambdaMoo);
    // Find ignores case, but the returned entry keeps the table's own spelling "length".
    ASSERT_NE(table.Find(u"LENGTH"), nullptr);
    EXPECT_EQ(table.Find(u"LENGTH")->name, QStringLiteral("length"));
    EXPECT_EQ(table.Find(u"chr"), nullptr); // ToastStunt's only
    EXPECT_NE(MooBuiltins::Default(MooDialect::ToastStunt).Find(u"chr"), nullptr);
    // A default-constructed table holds no functions.
    EXPECT_EQ(MooBuiltins().Find(u"length"), nullptr);
}

// In these signatures, arguments past minArgs go in brackets, and an unlimited max shows as "...".
TEST(BuiltinsTest, SignaturesShowCountsAndTypes)
{
    const MooBuiltins& table = MooBuiltins::Default(MooDialect::LambdaMoo);
    const struct {
        const char16_t* name;
        const char* signature;
    } cases[] = {
        {u"length", "length(any)"},
        {u"index", "index(STR, STR [, any])"},
        {u"tostr", "tostr(...)"},
        {u"max", "max(NUM|FLOAT, ...)"},
        {u"time", "time()"},
        {u"notify", "notify(OBJ, STR [, any])"},
        {u"raise", "raise(any [, STR, any])"},
    };
    for (const auto& c : cases) {
        const MooBuiltin* f = table.Find(c.name);
        ASSERT_NE(f, nullptr) << QString::fromUtf16(c.name).toStdString();
        EXPECT_EQ(f->Signature(), QString::fromLatin1(c.signature));
    }
}

} // namespace

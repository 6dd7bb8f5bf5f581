// How the server and LambdaCore find a verb by a name, checked against what
// the real servers answered (tests/data/moo/v*_verbnames_*).
#include "MooValue.h"
#include "ReaderTestHelpers.h"
#include "Transcript.h"
#include "VerbNames.h"
#include "VerbsReply.h"

#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>

namespace {

using readertest::Std;
using readertest::V;

// Builds a listing from C strings in verb order; a nullptr becomes an empty optional, meaning a
// verb whose names could not be read.
VerbNames::Listing Listing(std::initializer_list<const char*> names)
{
    VerbNames::Listing out;
    for (const char* n : names)
        out << (n ? std::optional<QString>(QString::fromUtf8(n)) : std::nullopt);
    return out;
}

// A names string holds names separated by blanks, and the word must match one of them. The cases
// show how a star is read: "pu*sh" matches any start of "push" that is at least "pu" long. A
// trailing star, as in "foo*" or "a*", also lets anything follow, and a lone "*" matches every
// word. Only ASCII letters fold case, and an empty names string matches nothing.
TEST(VerbNames, ServerMatch)
{
    struct Case {
        const char* names;
        const char* word;
        bool match;
    } cases[] = {
        {"pu*sh", "pu", true},        {"pu*sh", "pus", true},      {"pu*sh", "push", true},
        {"pu*sh", "p", false},        {"pu*sh", "pushy", false},   {"pu*sh", "pu*sh", false},
        {"p*ut", "pu", true},         {"p*ut", "push", false},     {"p*ut", "p", true},
        {"*", "anything", true},      {"*", "", true},             {"*", "*", true},
        {"foo*", "foobar", true},     {"foo*", "foo", true},       {"foo*", "fo", false},
        {"*foo", "foo", true},        {"*foo", "f", true},         {"*foo", "*foo", false},
        {"**", "**", true},           {"a*b*c", "abc", true},      {"a*b*c", "ab", true},
        {"a*bc*", "abcdef", true},    {"a b c", "b", true},        {"a b c", "a b c", false},
        {"a*", "a b", true},          {"q\"uote", "q\"uote", true}, {"q\"uote", "quote", false},
        {"G*ET", "get", true},        {"\u00c9t\u00e9", "\u00e9t\u00e9", false}, // ASCII letters only fold
        {"", "", false},              {"  x", "x", true},           {"x  y", "y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.names) + " / " + c.word);
        EXPECT_EQ(VerbNames::Matches(QString::fromUtf8(c.names), QString::fromUtf8(c.word)), c.match);
    }
}

TEST(VerbNames, FirstMatchAndExactFind)
{
    // #98 of the transcripts, with a verb before "*" and one after it.
    const VerbNames::Listing starry = Listing({"pu*sh", "p*ut", "*", "q\"uote", "a b c", "q*"});
    // first is FirstMatch's 1-based place of the first verb that Matches the word. exact is
    // ExactFind's place of a verb holding a name equal to the word, and 0 means none.
    struct Case {
        const char* word;
        int first;
        int exact;
    } cases[] = {
        {"pu", 1, 0},   {"push", 1, 1}, {"pu*sh", 3, 1},  {"p", 2, 0},      {"put", 2, 2},
        {"p*ut", 3, 2}, {"*", 3, 3},    {"q\"uote", 3, 4}, {"a b c", 3, 5}, {"b", 3, 5},
        {"Q*", 3, 6},   {"q", 3, 6},    {"zzz", 3, 0},    {"", 3, 0},
    };
    // "pu" matches pu*sh only as a start, so first is 1 and exact is 0. "p*ut" is matched first by
    // "*" at place 3 but found exactly at 2, its own spelling. "b" and "q" are found exactly as
    // one name of "a b c" and as the starless form of "q*".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(VerbNames::FirstMatch(starry, QString::fromUtf8(c.word)), c.first);
        EXPECT_EQ(VerbNames::ExactFind(starry, QString::fromUtf8(c.word)), c.exact);
    }
    // ties: the whole names string before one name, one name before its starless
    // form, letter case counting before not; the first verb of a rank
    EXPECT_EQ(VerbNames::ExactFind(Listing({"a b", "a"}), u"a"), 2);
    EXPECT_EQ(VerbNames::ExactFind(Listing({"pu*sh", "push"}), u"push"), 2);
    EXPECT_EQ(VerbNames::ExactFind(Listing({"Foo", "foo"}), u"foo"), 2);
    EXPECT_EQ(VerbNames::ExactFind(Listing({"Foo", "fOO"}), u"foo"), 1);
    EXPECT_EQ(VerbNames::ExactFind(Listing({"x a", "a y"}), u"a"), 1);
    // a verb whose names could not be read: passed over by the exact find, and
    // the server's match cannot be told past it
    EXPECT_EQ(VerbNames::ExactFind(Listing({nullptr, "a"}), u"a"), 2);
    // FirstMatch gives -1 when an unreadable verb comes before any match, and gives the place when
    // the match comes before it.
    EXPECT_EQ(VerbNames::FirstMatch(Listing({nullptr, "a"}), u"a"), -1);
    EXPECT_EQ(VerbNames::FirstMatch(Listing({"a", nullptr}), u"a"), 1);
    // An empty listing gives 0, meaning no match.
    EXPECT_EQ(VerbNames::FirstMatch({}, u"a"), 0);
}

// ProgramWord picks the name that @program is given. A name starting with a star loses all its
// stars, so "*f*oo" gives "foo"; names made only of stars and all other names stay whole.
// ProgramReading then drops the stars, except from a word made only of stars.
TEST(VerbNames, WhatProgramLooksUp)
{
    struct Case {
        const char* name;
        const char* word;    // ProgramWord
        const char* reading; // ProgramReading of that word
    } cases[] = {
        {"pu*sh", "pu*sh", "push"}, {"g*et", "g*et", "get"}, {"foo*", "foo*", "foo"}, {"a*b*c", "a*b*c", "abc"},
        {"*foo", "foo", "foo"},     {"*f*oo", "foo", "foo"}, {"*", "*", "*"},         {"**", "**", "**"},
        {"plain", "plain", "plain"}, {"q\"uote", "q\"uote", "q\"uote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString word = VerbNames::ProgramWord(QString::fromUtf8(c.name));
        EXPECT_EQ(word.toStdString(), c.word);
        EXPECT_EQ(VerbNames::ProgramReading(word).toStdString(), c.reading);
        // whatever the name, the word @program is given matches it
        EXPECT_TRUE(VerbNames::Matches(QString::fromUtf8(c.name), VerbNames::ProgramReading(word)));
    }
}

// SameVerb holds when both strings share a whole name, with a starred name also counting as its
// starless form. So "pu*sh" and "push" are the same verb, but "pu", only a start of it, is not.
// Case is ignored, a lone "*" equals only "*", and two empty strings are not the same.
TEST(VerbNames, SameVerbByWholeNamesOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"pu*sh", "pu*sh", true}, {"pu*sh", "push", true},  {"push", "pu*sh", true},  {"pu*sh", "pu", false},
        {"pu*sh", "p*ut", false}, {"pu*sh", "pus*h", false}, {"a b c", "b", true},    {"a b c", "d e", false},
        {"g*et t*ake", "take", true}, {"*", "*", true},      {"*", "x", false},       {"Q\"UOTE", "q\"uote", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(VerbNames::SameVerb(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same);
    }
}

// CommandWord quotes a word that is empty or holds a blank, a quote or a backslash, and puts a
// backslash before each quote and backslash inside it; stars, commas and parentheses go out bare.
TEST(VerbNames, CommandWords)
{
    struct Case {
        const char* text;
        const char* word;
    } cases[] = {
        {"push", "push"},       {"pu*sh", "pu*sh"},    {"*", "*"},          {"q\"uote", "\"q\\\"uote\""},
        {"x\\y", "\"x\\\\y\""}, {"a b", "\"a b\""},    {"", "\"\""},        {"k,l", "k,l"},
        {"\"", "\"\\\"\""},     {"(4)", "(4)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerbNames::CommandWord(QString::fromUtf8(c.text)).toStdString(), c.word) << c.text;
}

// ---- against the real servers ----------------------------------------------

// The names of the objects' verbs as "@verbs" listed them when they were made.
QHash<QString, VerbNames::Listing> MadeListings(const QString& dir)
{
    // Keeps only the replies in the make transcript that read as listings, and maps each listed
    // object to its verbs' names in listed order.
    QHash<QString, VerbNames::Listing> out;
    for (const QString& line : transcript::Lines(dir + QStringLiteral("v1_verbnames_make"))) {
        const VerbsReply r = ReadVerbsReply(line);
        if (!r.isListing)
            continue;
        VerbNames::Listing l;
        for (const QString& names : r.verbs)
            l << names;
        out.insert(r.object, l);
    }
    return out;
}

class VerbNamesOnTheServer : public ::testing::TestWithParam<const char*> {};

// Every string descriptor the transcript gave verb_info(): the server's answer
// is the verb FirstMatch names, or "Verb not found" where it names none.
TEST_P(VerbNamesOnTheServer, FirstMatchIsTheServersMatch)
{
    const QString dir = QString::fromLatin1(GetParam());
    const QHash<QString, VerbNames::Listing> listings = MadeListings(dir);
    // The make transcript lists three objects, so any other count means it was not read as
    // expected.
    ASSERT_EQ(listings.size(), 3);
    static const QRegularExpression ask(QStringLiteral(R"re(^;verb_info\((#\d+), (".*")\)$)re"));
    const QList<transcript::Event> events = transcript::Conversation(dir + QStringLiteral("v2_verbnames_match"));
    int checked = 0;
    for (qsizetype i = 0; i + 1 < events.size(); ++i) {
        const QRegularExpressionMatch m = ask.match(events.at(i).text);
        // Only a sent verb_info line followed at once by a received line counts; that received
        // line is the server's answer to it.
        if (!events.at(i).sent || !m.hasMatch() || events.at(i + 1).sent)
            continue;
        // The second capture is a MOO string literal, which is decoded to the plain word.
        const QString word = ReadMooValue(m.captured(2))->AsStr();
        // An object that was not listed yields an empty listing, for which FirstMatch gives 0.
        const VerbNames::Listing& l = listings.value(m.captured(1));
        const int place = VerbNames::FirstMatch(l, word);
        const QString reply = events.at(i + 1).text;
        SCOPED_TRACE((m.captured(1) + QLatin1Char(' ') + word + QStringLiteral(" -> ") + reply).toStdString());
        if (reply.contains(QLatin1String("Verb not found"))) {
            EXPECT_EQ(place, 0);
        } else {
            ASSERT_GT(place, 0);
            // verb_info answers with a list whose third item is the verb's names string; place is
            // 1-based, hence the minus one.
            EXPECT_EQ(ReadEvalReply(reply)->AsList().at(2).AsStr().toStdString(), l.at(place - 1)->toStdString());
        }
        ++checked;
    }
    // The exact count catches the pattern silently matching fewer questions than the transcript
    // holds.
    EXPECT_EQ(checked, 16);
}

// Every fetch of the transcript: the place the server's evaluation answered is
// the one ExactFind gives for the names it answered with, or, where no name is
// exact, the server's own match.
TEST_P(VerbNamesOnTheServer, ExactFindIsTheFetchsFind)
{
    const QString dir = QString::fromLatin1(GetParam());
    static const QRegularExpression ask(QStringLiteral(R"re(^;;try o = (\S+); v = ("(?:[^"\\]|\\.)*"); )re"));
    const QList<transcript::Event> events = transcript::Conversation(dir + QStringLiteral("v4_verbnames_fetch"));
    // Sent lines of the form ";;try o = ...; v = "..."; " record each asked word in order;
    // received replies that read as six-item lists are the answers to them.
    QStringList asked;
    int checked = 0;
    for (const transcript::Event& e : events) {
        if (e.sent) {
            const QRegularExpressionMatch m = ask.match(e.text);
            if (m.hasMatch())
                asked << ReadMooValue(m.captured(2))->AsStr();
            continue;
        }
        const std::optional<MooValue> v = ReadEvalReply(e.text);
        if (!v || v->AsList().size() != 6)
            continue;
        const MooValue::Items& r = v->AsList();
        // The first item ends in "-n", the 1-based number of the question it answers. The text
        // after the last dash goes through toInt, which gives 0 for bad text, and the checks below
        // catch that.
        const int n = r[0].AsStr().section(QLatin1Char('-'), -1).toInt();
        ASSERT_GE(n, 1);
        ASSERT_LE(n, asked.size());
        const QString word = asked.at(n - 1);
        VerbNames::Listing l;
        // The sixth item lists each verb's names, and any item that is not a string becomes an
        // unreadable verb.
        for (const MooValue& names : r[5].AsList())
            l << (names.IsStr() ? std::optional<QString>(names.AsStr()) : std::nullopt);
        SCOPED_TRACE((word + QStringLiteral(" -> place ") + QString::number(r[2].AsInt())).toStdString());
        const int exact = VerbNames::ExactFind(l, word);
        // The third item is the place the server found. It is compared with ExactFind's place when
        // that is nonzero, and with FirstMatch's otherwise.
        EXPECT_EQ(exact ? exact : VerbNames::FirstMatch(l, word), r[2].AsInt());
        ++checked;
    }
    // Nineteen answers must be checked, so a reply shape that the loop skips shows up as a
    // failure.
    EXPECT_EQ(checked, 19);
}

// The empty string reads the transcripts from the base path and "toast/" reads them from its
// subfolder; each run is named after its server.
INSTANTIATE_TEST_SUITE_P(Servers, VerbNamesOnTheServer, ::testing::Values("", "toast/"),
                         [](const auto& p) { return std::string(*p.param ? "ToastStunt" : "LambdaMOO"); });

} // namespace

// The soak's oracle on small observations: it must call a line lost, changed
// or stale exactly when it is, or a long soak proves nothing.
#include <gtest/gtest.h>

#include "QStringPrint.h"
#include "SoakOracle.h"

namespace {

// The object whose verbs and property every observation in these tests describes.
const QString kObj = QStringLiteral("#100");

// A line typed by the user: the token and the statement quoting it, not a colleague's, placed in
// alpha unless told otherwise.
TypedLine User(const QString& token, const QString& where = QStringLiteral("#100:alpha"))
{
    return {token, QStringLiteral("\"%1\";").arg(token), false, where, 0, 1};
}

// The same with the colleague flag set; the lost-line rows show that only the server counts as
// holding such a line.
TypedLine Colleague(const QString& token)
{
    return {token, QStringLiteral("\"%1\";").arg(token), true, QStringLiteral("#100:alpha"), 0, 1};
}

// Alpha's code on the server: its original line, then the lines given.
Observation Server(const QStringList& extra = {})
{
    // Alpha's first line and delta's line are among the lines Oracle() marks known, so only the
    // extra lines are judged; delta's star name lets the tab rows try an abbreviation.
    Observation o;
    o.object = kObj;
    o.propertyName = QStringLiteral("notes");
    o.verbs << ServerVerb{QStringLiteral("alpha"), QStringList{QStringLiteral("a = 1;")} + extra};
    o.verbs << ServerVerb{QStringLiteral("de*lta"), {QStringLiteral("d = 4;")}};
    o.property = {QStringLiteral("first note")};
    return o;
}

// A tab's text as an @program block: the header naming the verb, the code, and the "." that ends
// it; modified is the tab's mark.
TabView Tab(const QString& verb, const QStringList& code, bool modified)
{
    QStringList lines{QStringLiteral("@program #100:") + verb};
    lines << code << QStringLiteral(".");
    return {QStringLiteral("#100:") + verb, 1, modified, {}, {}, lines};
}

// Without the known lines and property value, the server's own base code would count as lines
// nobody wrote.
SoakOracle Oracle()
{
    SoakOracle o;
    o.KnownLines({QStringLiteral("a = 1;"), QStringLiteral("d = 4;")});
    o.KnownPropertyValues({QStringLiteral("first note")});
    return o;
}

// The staleness question Check asks about an object and verb; always "no colleague changed it
// since".
const auto kNeverStale = [](const QString&, const QString&) { return false; };

// A token is a whole word of the form name-number-number: "soak-1" lacks the second number and
// "unsoak-1-2" sits inside a longer word, so neither yields one.
TEST(SoakOracleTest, TokensAreWholeWords)
{
    const struct {
        const char* line;
        QStringList tokens;
    } rows[] = {
        {"\"soak-1-12\";", {"soak-1-12"}},
        {"\"soak-1-123\";", {"soak-1-123"}},
        {"x = \"carol-7-3\" + \"soak-7-4\";", {"carol-7-3", "soak-7-4"}},
        {"soak-1", {}},
        {"unsoak-1-2", {}},
        {"soak-1-2 note", {"soak-1-2"}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SoakOracle::TokensIn(QString::fromLatin1(r.line)), r.tokens) << r.line;
}

// The part before "*" is the shortest abbreviation: "de" through "delta" match de*lta, "d" is too
// short and "deltas" too long; case is ignored, and each space-separated name is tried.
TEST(SoakOracleTest, VerbNamesMatchAsTheServerMatchesThem)
{
    const struct {
        const char* names;
        const char* name;
        bool matches;
    } rows[] = {
        {"de*lta", "de", true},    {"de*lta", "delt", true},  {"de*lta", "delta", true},  {"de*lta", "d", false},
        {"de*lta", "deltas", false}, {"de*lta", "de*lta", true}, {"foo*", "foobar", true}, {"foo*", "fo", false},
        {"alpha", "ALPHA", true},  {"alpha", "alph", false},  {"get take", "take", true},  {"g*et t*ake", "ta", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SoakOracle::VerbMatches(QString::fromLatin1(r.names), QString::fromLatin1(r.name)), r.matches)
            << r.names << " / " << r.name;
}

// A user's line is held by the server, a tab or the history; a discard excuses only its own
// tokens. A colleague's line must reach the server, and a discard excuses it only when its last
// field is set (the race of an F5), which never excuses a user's line.
TEST(SoakOracleTest, ATypedLineIsLostOnlyWhenNothingHoldsOrExplainsIt)
{
    struct Row {
        const char* name;
        std::function<void(SoakOracle&, Observation&)> arrange;
        int lost;
        int explained;
    };
    const QString token = QStringLiteral("soak-1-5");
    const Row rows[] = {
        {"on the server", [&](SoakOracle& s, Observation& o) { s.Typed(User(token)); o = Server({"\"soak-1-5\";"}); }, 0, 0},
        {"only in a tab", [&](SoakOracle& s, Observation& o) { s.Typed(User(token)); o.tabs << Tab("alpha", {"\"soak-1-5\";"}, true); }, 0, 0},
        {"only in the history", [&](SoakOracle& s, Observation& o) { s.Typed(User(token)); o.historyLines << "\"soak-1-5\";"; }, 0, 0},
        {"nowhere", [&](SoakOracle& s, Observation&) { s.Typed(User(token)); }, 1, 0},
        {"nowhere, but discarded", [&](SoakOracle& s, Observation&) {
             s.Typed(User(token));
             s.Discarded({2, QStringLiteral("Ctrl+W"), {token}});
         }, 0, 1},
        {"nowhere, another line discarded", [&](SoakOracle& s, Observation&) {
             s.Typed(User(token));
             s.Discarded({2, QStringLiteral("Ctrl+W"), {QStringLiteral("soak-1-6")}});
         }, 1, 0},
        {"a colleague's, on the server", [&](SoakOracle& s, Observation& o) { s.Typed(Colleague("carol-1-5")); o = Server({"\"carol-1-5\";"}); }, 0, 0},
        {"a colleague's, only in a tab", [&](SoakOracle& s, Observation& o) {
             s.Typed(Colleague("carol-1-5"));
             o.tabs << Tab("alpha", {"\"carol-1-5\";"}, true);
         }, 1, 0},
        {"a colleague's, discarded does not count", [&](SoakOracle& s, Observation&) {
             s.Typed(Colleague("carol-1-5"));
             s.Discarded({2, QStringLiteral("Overwrite"), {QStringLiteral("carol-1-5")}});
         }, 1, 0},
        {"a colleague's, overwritten in the race of an F5", [&](SoakOracle& s, Observation&) {
             s.Typed(Colleague("carol-1-5"));
             s.Discarded({2, QStringLiteral("the race"), {QStringLiteral("carol-1-5")}, true});
         }, 0, 1},
        {"a user's line is never excused by the race", [&](SoakOracle& s, Observation&) {
             s.Typed(User(token));
             s.Discarded({2, QStringLiteral("the race"), {QStringLiteral("carol-1-5")}, true});
         }, 1, 0},
    };
    // A fresh oracle and base observation for every row keep rows from affecting each other;
    // arrange may replace the observation wholesale.
    for (const Row& r : rows) {
        SoakOracle oracle = Oracle();
        Observation o = Server();
        r.arrange(oracle, o);
        const Verdict v = oracle.Check(o, kNeverStale);
        EXPECT_EQ(v.lost.size(), r.lost) << r.name << ": " << v.lost.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(v.explained.size(), r.explained) << r.name;
    }
}

TEST(SoakOracleTest, NoLineThatNobodyWrote)
{
    // Leading spaces the server adds are tolerated and merge markers in a tab are not corruption,
    // but any other change to a typed line, or a token nobody typed, counts once.
    const struct {
        const char* name;
        QStringList server;
        QStringList tab;
        int corrupt;
    } rows[] = {
        {"as typed", {"\"soak-1-5\";"}, {}, 0},
        {"indented by the server", {"  \"soak-1-5\";"}, {}, 0},
        {"a character dropped", {"\"soak-1-5 caf\";"}, {}, 1},
        {"a line nobody wrote", {"b = 2;"}, {}, 1},
        {"two typed lines run together", {"\"soak-1-5\"; \"soak-1-6\";"}, {}, 1},
        {"a token nobody typed", {"\"soak-1-99\";"}, {}, 1},
        {"the tab changed the line", {}, {"\"soak-1-5\" ;"}, 1},
        {"merge markers in a tab", {}, {"<<<<<<< tab", "\"soak-1-5\";", "=======", "a = 1;", ">>>>>>> server"}, 0},
    };
    for (const auto& r : rows) {
        SoakOracle oracle = Oracle();
        TypedLine typed = User(QStringLiteral("soak-1-5"));
        // Only the "character dropped" row types the accented text, so the server's line missing
        // the é is corrupt there; every other row types the plain line.
        typed.text = QStringLiteral("\"soak-1-5 caf\u00e9\";");
        if (QString::fromLatin1(r.name) != QLatin1String("a character dropped"))
            typed.text = QStringLiteral("\"soak-1-5\";");
        oracle.Typed(typed);
        // soak-1-6 is typed too, so the row running two typed lines together joins two known
        // tokens and is still corrupt, while soak-1-99 stays unknown.
        oracle.Typed(User(QStringLiteral("soak-1-6")));
        Observation o = Server(r.server);
        if (!r.tab.isEmpty())
            o.tabs << Tab("alpha", r.tab, true);
        const Verdict v = oracle.Check(o, kNeverStale);
        EXPECT_EQ(v.corrupt.size(), r.corrupt) << r.name << ": " << v.corrupt.join(QLatin1Char('\n')).toStdString();
    }
}

// A tab without its modified mark must hold the server's code: a marked tab may differ, an
// unmarked different tab is flagged unless the colleague changed the verb since, "delt" finds
// de*lta, and a verb the server lacks is flagged.
TEST(SoakOracleTest, ATabWithoutItsMarkHoldsTheServersCode)
{
    SoakOracle oracle = Oracle();
    oracle.Typed(User(QStringLiteral("soak-1-5")));
    const Observation base = Server({"\"soak-1-5\";"});
    const struct {
        const char* name;
        TabView tab;
        bool colleagueSince;
        int unmarked;
    } rows[] = {
        {"in step", Tab("alpha", {"a = 1;", "\"soak-1-5\";"}, false), false, 0},
        {"marked and different", Tab("alpha", {"a = 1;"}, true), false, 0},
        {"unmarked and different", Tab("alpha", {"a = 1;"}, false), false, 1},
        {"unmarked, the colleague changed it since", Tab("alpha", {"a = 1;"}, false), true, 0},
        {"a star name's other form", Tab("delt", {"d = 4;"}, false), false, 0},
        {"a verb the server lacks", Tab("omega", {"a = 1;"}, false), false, 1},
    };
    for (const auto& r : rows) {
        Observation o = base;
        o.tabs << r.tab;
        const bool since = r.colleagueSince;
        // The staleness callback answers with the row's flag for any object and verb.
        const Verdict v = oracle.Check(o, [since](const QString&, const QString&) { return since; });
        EXPECT_EQ(v.unmarked.size(), r.unmarked) << r.name << ": " << v.unmarked.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace

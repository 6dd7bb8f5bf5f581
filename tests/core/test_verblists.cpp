// The verb list, the name list and the order of the verb list's rows.
#include "NameList.h"
#include "VerbList.h"
#include "VerbRowOrder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Converts to std::vector<std::string> so results compare against V literals and failures print as
// plain strings.
std::vector<std::string> Std(const QStringList& l)
{
    std::vector<std::string> out;
    for (const QString& s : l)
        out.push_back(s.toStdString());
    return out;
}

using V = std::vector<std::string>;

// Add returns whether the entry went in. An entry equal to one already held, ignoring letter case,
// is refused, and the first spelling stays.
TEST(VerbList, SortedIgnoringCaseWithoutDuplicates)
{
    VerbList list;
    EXPECT_TRUE(list.Add(QStringLiteral("#9:x")));
    EXPECT_TRUE(list.Add(QStringLiteral("#10:x")));
    EXPECT_TRUE(list.Add(QStringLiteral("#151:Widget")));
    EXPECT_TRUE(list.Add(QStringLiteral("#151:gad*get")));
    EXPECT_TRUE(list.Add(QStringLiteral("#151:a")));
    EXPECT_FALSE(list.Add(QStringLiteral("#151:widget"))); // equal ignoring case: not added
    EXPECT_FALSE(list.Add(QStringLiteral("#151:A")));
    // whole-entry text order: "#10:x" before "#9:x"; case does not split "W" from "a", "g"
    EXPECT_EQ(Std(list.Entries()), (V{"#10:x", "#151:a", "#151:gad*get", "#151:Widget", "#9:x"}));
    // Contains also ignores case but compares whole entries, so a prefix such as "#151:widge" is
    // not found.
    EXPECT_TRUE(list.Contains(QStringLiteral("#151:WIDGET")));
    EXPECT_FALSE(list.Contains(QStringLiteral("#151:widge")));

    // A range-for over the list walks the same order that Entries() returns.
    std::vector<std::string> iterated;
    for (const QString& e : list)
        iterated.push_back(e.toStdString());
    EXPECT_EQ(iterated, Std(list.Entries()));
}

// RemoveObject drops only entries whose text starts with the object followed by a colon. So "#1:",
// with its empty verb, goes too, while "#1 :e", "#10:c" and "#1x:d" stay in sorted order.
TEST(VerbList, RemoveObjectTakesExactlyThatObjectsEntries)
{
    VerbList list;
    for (const char* e : {"#1:a", "#1:b", "#10:c", "#1x:d", "#1 :e", "#15:f", "#1:"})
        list.Add(QString::fromLatin1(e));
    list.RemoveObject(QStringLiteral("#1"));
    // "#10:" and "#1x:" begin with "#1" but not with "#1:"
    EXPECT_EQ(Std(list.Entries()), (V{"#1 :e", "#10:c", "#15:f", "#1x:d"}));

    // exact letter case: "$Thing:" is not "$thing:"
    VerbList named;
    named.Add(QStringLiteral("$Thing:a"));
    named.Add(QStringLiteral("$thing:b"));
    // Matching the object is case-sensitive here, unlike Add's duplicate check, which ignores
    // case.
    named.RemoveObject(QStringLiteral("$thing"));
    EXPECT_EQ(Std(named.Entries()), (V{"$Thing:a"}));

    // a removed entry can come back
    list.RemoveObject(QStringLiteral("#15"));
    // After removal the same entry is accepted again, here spelled with a different case.
    EXPECT_TRUE(list.Add(QStringLiteral("#15:F")));
    list.Clear();
    EXPECT_TRUE(list.isEmpty());
}

// An entry holds all the names of a verb; names may hold a colon, a blank or a quote.
TEST(VerbList, EntriesOfUnusualNames)
{
    // ObjectOf takes the text before the first colon and VerbOf everything after it. So "#98::"
    // gives the verb ":" and "#98:" gives an empty verb.
    struct Case {
        const char* entry;
        const char* obj;
        const char* verb;
    } cases[] = {
        {"#98:a b c", "#98", "a b c"}, {"#98:a:b", "#98", "a:b"}, {"#98:*", "#98", "*"},
        {"#98:q\"uote", "#98", "q\"uote"}, {"#98:", "#98", ""}, {"#98::", "#98", ":"},
    };
    VerbList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const QString entry = QString::fromUtf8(c.entry);
        EXPECT_EQ(VerbList::ObjectOf(entry).toStdString(), c.obj);
        EXPECT_EQ(VerbList::VerbOf(entry).toStdString(), c.verb);
        EXPECT_TRUE(list.Add(entry));
    }
    // "a b c" and "a" are two verbs, "pu*sh" and "pu" too
    EXPECT_TRUE(list.Add(QStringLiteral("#98:a")));
    EXPECT_TRUE(list.Add(QStringLiteral("#97:pu*sh")));
    EXPECT_TRUE(list.Add(QStringLiteral("#97:pu")));
    // Removing #98 takes every #98 entry added above, including the empty verb and the colon-only
    // verb.
    list.RemoveObject(QStringLiteral("#98"));
    EXPECT_EQ(Std(list.Entries()), (V{"#97:pu", "#97:pu*sh"}));
}

// Entries added in any order come out in one order, the order of a plain
// sort with the same comparison.
TEST(VerbList, InsertionOrderDoesNotMatter)
{
    // Seven objects times eight verbs make 56 entries, and no two of them are equal when case is
    // ignored.
    QStringList entries;
    for (int obj : {1, 5, 9, 10, 20, 97, 151})
        for (const char* verb : {"get", "Get2", "drop", "moveto", "_tell", "z", "A*b", "eject"})
            entries << QStringLiteral("#%1:%2").arg(obj).arg(QLatin1String(verb));
    // A fixed seed makes the five shuffles the same on every run.
    std::mt19937 rng(7);
    VerbList first;
    for (const QString& e : entries)
        first.Add(e);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(entries.begin(), entries.end(), rng);
        VerbList other;
        for (const QString& e : entries)
            other.Add(e);
        EXPECT_EQ(Std(other.Entries()), Std(first.Entries()));
    }
    // Each neighbouring pair must be strictly ascending under a locale-aware comparison of
    // case-folded text, which also shows that no two entries tie.
    for (qsizetype i = 1; i < first.size(); ++i)
        EXPECT_LT(QString::localeAwareCompare(first.at(i - 1).toCaseFolded(), first.at(i).toCaseFolded()), 0);
}

// Entries keep the order in which they were first set, and ToStrings renders each one as
// key=value.
TEST(NameList, AppendReplaceInPlaceAndRemove)
{
    NameList names;
    names.SetValue(QStringLiteral("#151"), QStringLiteral("Generic Widget"));
    names.SetValue(QStringLiteral("#5"), QStringLiteral("generic thing"));
    names.SetValue(QStringLiteral("#20"), QStringLiteral("string utilities"));
    EXPECT_EQ(Std(names.ToStrings()), (V{"#151=Generic Widget", "#5=generic thing", "#20=string utilities"}));

    names.SetValue(QStringLiteral("#5"), QStringLiteral("thing")); // replaced in place
    EXPECT_EQ(Std(names.ToStrings()), (V{"#151=Generic Widget", "#5=thing", "#20=string utilities"}));

    names.SetValue(QStringLiteral("#151"), QString()); // the empty value removes the entry
    EXPECT_EQ(Std(names.ToStrings()), (V{"#5=thing", "#20=string utilities"}));
    EXPECT_FALSE(names.Contains(QStringLiteral("#151")));
    // Asking for an absent key gives an empty string rather than failing.
    EXPECT_EQ(names.Value(QStringLiteral("#151")).toStdString(), "");
    EXPECT_EQ(names.Value(QStringLiteral("#20")).toStdString(), "string utilities"); // index still right
    names.SetValue(QStringLiteral("#404"), QString()); // removing what is not there changes nothing
    EXPECT_EQ(names.size(), 2);

    names.SetValue(QStringLiteral("#151"), QStringLiteral("again")); // known again: at the end
    EXPECT_EQ(Std(names.ToStrings()), (V{"#5=thing", "#20=string utilities", "#151=again"}));
}

// Keys match whatever their case. Setting a value through another spelling rewrites the stored key
// to that spelling, as "$THING=thing" shows.
TEST(NameList, LookupIgnoresCase)
{
    NameList names;
    names.SetValue(QStringLiteral("$Thing"), QStringLiteral("generic thing"));
    EXPECT_TRUE(names.Contains(QStringLiteral("$thing")));
    EXPECT_EQ(names.Value(QStringLiteral("$THING")).toStdString(), "generic thing");
    names.SetValue(QStringLiteral("$THING"), QStringLiteral("thing")); // same entry
    EXPECT_EQ(Std(names.ToStrings()), (V{"$THING=thing"}));
    // Removing with the empty value works through any spelling of the key.
    names.SetValue(QStringLiteral("$thing"), QString());
    EXPECT_TRUE(names.isEmpty());
    // a value holding "=" is kept whole
    names.SetValue(QStringLiteral("#1"), QStringLiteral("a=b"));
    EXPECT_EQ(names.Value(QStringLiteral("#1")).toStdString(), "a=b");
}

// ---- row order ---------------------------------------------------------

VerbRow Row(const char* obj, const char* name, const char* verb, const char* detail = "No Help")
{
    // Builds a row from an object, a name, a verb and a detail; the detail defaults to "No Help".
    return {QString::fromUtf8(obj), QString::fromUtf8(name), QString::fromUtf8(verb), QString::fromUtf8(detail)};
}

// Reduces a comparison result to -1, 0 or 1, since only its sign is checked.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Sortby 0 to 3 picks the Obj, Name, Verb or Detail column, and Name and Detail ignore case. Obj
// compares the number after "#", a minus sign included; text with no number reads as 0, so
// "$thing" sorts before "#1", and "#12abc" reads as 12. Ties fall back to the verb, ignoring case.
// Verb ties instead fall back to the object number, Detail has no tie breaker, and any other
// sortby value compares all rows as equal.
TEST(VerbRowOrder, KeysAndTies)
{
    struct Case {
        const char* what;
        VerbRow a;
        VerbRow b;
        int sortby;
        int sign; // of compare(a, b)
    } cases[] = {
        {"Obj numeric, not text", Row("#9", "", "x"), Row("#10", "", "x"), 0, -1},
        {"Obj negative first", Row("#-1", "", "x"), Row("#0", "", "x"), 0, -1},
        {"Obj tie broken by verb", Row("#5", "", "Get"), Row("#5", "", "drop"), 0, 1},
        {"Obj tie, verb ignores case", Row("#5", "", "get"), Row("#5", "", "GET"), 0, 0},
        {"Obj not a number reads 0", Row("$thing", "", "a"), Row("#1", "", "a"), 0, -1},
        {"Obj leading digits", Row("#12abc", "", "a"), Row("#13", "", "a"), 0, -1},
        {"Name first", Row("#9", "beta", "a"), Row("#1", "Alpha", "z"), 1, 1},
        {"Name tie broken by verb", Row("#9", "", "a"), Row("#1", "", "b"), 1, -1},
        {"Name tie, equal verbs stay equal", Row("#9", "x", "a"), Row("#1", "X", "A"), 1, 0},
        {"Verb first", Row("#1", "", "b"), Row("#2", "", "a"), 2, 1},
        {"Verb tie broken by object number", Row("#10", "", "get"), Row("#9", "", "Get"), 2, 1},
        {"Detail only", Row("#1", "", "b", "Counts widgets."), Row("#2", "", "a", "No Help"), 3, -1},
        {"Detail tie stays equal", Row("#1", "n", "a", "No Help"), Row("#2", "m", "b", "no help"), 3, 0},
        {"unknown column", Row("#1", "", "a"), Row("#2", "", "b"), 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Sign(CompareVerbRows(c.a, c.b, c.sortby)), c.sign);
        // Swapping the rows must flip the sign, so each case also checks that the comparison is
        // antisymmetric.
        EXPECT_EQ(Sign(CompareVerbRows(c.b, c.a, c.sortby)), -c.sign);
    }
    EXPECT_EQ(ObjectNumberOf(QStringLiteral("#151")), 151);
    // The empty string reads as 0, like any text that holds no number.
    EXPECT_EQ(ObjectNumberOf(QStringLiteral("")), 0);
}

// A sort by Obj after a rebuild puts #9 before #10 (the rebuild itself is in
// text order, #10 first).
TEST(VerbRowOrder, SortingRowsByEachColumn)
{
    std::vector<VerbRow> rows = {Row("#10", "ten", "b"), Row("#9", "nine", "c"), Row("#9", "nine", "a"),
                                 Row("#10", "ten", "a")};
    auto sorted = [&](int sortby) {
        std::vector<VerbRow> r = rows;
        // stable_sort uses CompareVerbRows(x, y) < 0 as its strict less-than, so rows that compare
        // equal keep their input order.
        std::stable_sort(r.begin(), r.end(),
                         [&](const VerbRow& x, const VerbRow& y) { return CompareVerbRows(x, y, sortby) < 0; });
        std::vector<std::string> out;
        for (const VerbRow& v : r)
            out.push_back((v.object + QLatin1Char(':') + v.verb).toStdString());
        return out;
    };
    // By Obj, 9 comes before 10 numerically, even though "#10" comes first as text; each object's
    // verbs then follow in verb order.
    EXPECT_EQ(sorted(0), (V{"#9:a", "#9:c", "#10:a", "#10:b"}));
    // By Name, "nine" comes before "ten", and the verb breaks the tie within each name.
    EXPECT_EQ(sorted(1), (V{"#9:a", "#9:c", "#10:a", "#10:b"}));
    // By Verb, the two "a" rows tie, and the object number puts #9 before #10.
    EXPECT_EQ(sorted(2), (V{"#9:a", "#10:a", "#10:b", "#9:c"}));
}

} // namespace

// References in the mirror: the call under the caret, the verb that answers
// it as the server looks it up (the x permission, ToastStunt's several
// parents, what the mirror cannot know), and the call sites of a verb and the
// uses of a property, never inside a string.
#include "MirrorReferences.h"

#include <gtest/gtest.h>

#include "QStringPrint.h"

namespace {

// Fixture text is plain ASCII, so a Latin-1 conversion gives the same characters.
QString L1(const char* s) { return QString::fromLatin1(s); }

// Builds a readable verb whose perms decide whether the lookup may run it: #5's "describe" with
// "rd" is passed over in the definition cases, while "rxd" verbs answer. Code defaults to no
// lines, so a verb may exist only to be found or skipped.
MirrorVerb Verb(int index, const char* names, const char* perms, QStringList code = {})
{
    MirrorVerb v;
    v.index = index;
    v.names = L1(names);
    v.readable = true;
    v.perms = L1(perms);
    v.code = std::move(code);
    return v;
}

// Builds a verb whose code could not be read: readable keeps its default and error holds E_PERM.
// The definition cases expect any answer that such a verb might shadow to be marked uncertain.
// Names may be empty, as on #11.
MirrorVerb Unreadable(int index, const char* names)
{
    MirrorVerb v;
    v.index = index;
    v.names = L1(names);
    v.error = QStringLiteral("E_PERM");
    return v;
}

// Parent order matters: #10's lookup tries #7's whole line before #8.
MirrorObject Object(qint64 n, QList<qint64> parents, QList<MirrorVerb> verbs)
{
    MirrorObject o;
    o.number = n;
    o.parents = std::move(parents);
    o.verbs = std::move(verbs);
    return o;
}

// #1 root; #5 a thing (child of #1); #7 a gadget (child of #5); #8 a mixin
// with no parent; #10 of two parents, #7 then #8 (ToastStunt); #11 not
// readable, one verb unnamed; #12 whose parent #99 lies beyond the crawl.
const MirrorImage& Fixture()
{
    // Built once on first use and shared by every test, so no test may change it. Object #0 maps
    // the system names thing and gadget to #5 and #7, which is how $thing and $gadget resolve in
    // the Define test.
    static const MirrorImage image = [] {
        MirrorImage m;
        m.first = 0;
        m.last = 20;
        MirrorObject system = Object(0, {}, {});
        system.objectValues = {{QStringLiteral("thing"), 5}, {QStringLiteral("gadget"), 7}};
        m.objects.insert(0, system);
        m.objects.insert(1, Object(1, {},
                                   {Verb(1, "tell", "rxd", {L1("notify(this, args[1]);")}),
                                    Verb(2, "look_self", "rxd",
                                         {L1("player:tell(this.name);"), L1("this:(\"tell\")(\"x\");"),
                                          L1("\"player:tell(this.name)\";"),
                                          L1("return this:tell_lines($thing.name);")}),
                                    Unreadable(3, "secret")}));
        m.objects.insert(5, Object(5, {1},
                                   {Verb(1, "g*et t*ake", "rxd",
                                         {L1("this:moveto(player);"), L1("$thing:get(this.(\"name\"));"),
                                          L1("#0.thing:ta();"), L1("x = this.Name + this.names;")}),
                                    Verb(2, "describe", "rd", {L1("return tostr(#0.thing) + y[1..name];")}),
                                    Verb(3, "tell", "rd")}));
        // The space in "this:take (1)" must not stop this counting as a call site of take.
        m.objects.insert(7, Object(7, {5}, {Verb(1, "describe", "rxd", {L1("pass(@args);"), L1("this:take (1);")})}));
        m.objects.insert(8, Object(8, {}, {Verb(1, "mix", "rxd")}));
        // Parents #7 then #8: #10's lookup goes through #7, #5 and #1 before it tries #8.
        m.objects.insert(10, Object(10, {7, 8}, {}));
        // The only verb on #11 is unreadable and unnamed, and verbsListed is false. A lookup
        // through #11 therefore cannot rule that verb out, and it stays uncertain even when it
        // reaches #1.
        MirrorObject locked = Object(11, {1}, {Unreadable(1, "")});
        locked.verbsListed = false;
        m.objects.insert(11, locked);
        // #99 is not in the image, so a lookup that climbs past #12 cannot finish.
        m.objects.insert(12, Object(12, {99}, {}));
        return m;
    }();
    return image;
}

// One source line, the text the caret stands on, and the call CallAt should read there, or nullopt
// for none.
struct CallCase {
    const char* name;
    const char* line;
    const char* at; // the caret is on the first character of this text
    std::optional<MirrorCall> call;
};

// In the expected calls, object is a number only for an object receiver and -1 otherwise.
// systemName is set only for a $ receiver.
MirrorCall Obj(qint64 n, const char* verb) { return {MirrorCall::Receiver::Object, n, {}, L1(verb)}; }
MirrorCall This(const char* verb) { return {MirrorCall::Receiver::This, -1, {}, L1(verb)}; }
MirrorCall Sys(const char* name, const char* verb) { return {MirrorCall::Receiver::SystemName, -1, L1(name), L1(verb)}; }

class CallUnderCaret : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallUnderCaret, ReadsTheReceiverAndTheVerb)
{
    const QString line = L1(GetParam().line);
    // The caret goes to the first occurrence of at, so a case's text must not appear earlier on
    // its line. A missing text fails here instead of testing column -1.
    const qsizetype column = line.indexOf(L1(GetParam().at));
    ASSERT_GE(column, 0);
    const std::optional<MirrorCall> call = MirrorReferences::CallAt(line, column);
    // Presence must agree first, because the expected optional is dereferenced below.
    ASSERT_EQ(call.has_value(), GetParam().call.has_value());
    if (!call)
        return;
    EXPECT_EQ(int(call->receiver), int(GetParam().call->receiver));
    EXPECT_EQ(call->object, GetParam().call->object);
    EXPECT_EQ(call->systemName, GetParam().call->systemName);
    EXPECT_EQ(call->verb, GetParam().call->verb);
}

// The caret may sit on the $ or on the verb and still read the whole call, but not to its left.
// x.this is a property named this, and player is a variable the mirror cannot resolve. Text inside
// a string is no call, and a verb without an argument list is not called. On a line with two
// calls, the column picks which one.
INSTANTIATE_TEST_SUITE_P(
    Lines, CallUnderCaret,
    ::testing::Values(
        CallCase{"system_name_on_the_verb", "return $string_utils:from_list(args);", "from_list",
                 Sys("string_utils", "from_list")},
        CallCase{"system_name_on_the_dollar", "return $string_utils:from_list(args);", "$", Sys("string_utils", "from_list")},
        CallCase{"left_of_the_call", "return $string_utils:from_list(args);", "return", std::nullopt},
        CallCase{"object_number", "#12:tell(x);", "#12", Obj(12, "tell")},
        CallCase{"negative_object_number", "#-1:foo();", "foo", Obj(-1, "foo")},
        CallCase{"this", "this:moveto(player);", "moveto", This("moveto")},
        CallCase{"this_as_a_property", "x.this:foo();", "foo", std::nullopt},
        CallCase{"a_variable_is_no_receiver_it_knows", "player:tell(\"a\");", "tell", std::nullopt},
        CallCase{"inside_a_string", "x = \"#12:tell(\";", "tell", std::nullopt},
        CallCase{"verb_named_by_a_string", "this:(\"tell\")(\"moved\");", "tell", This("tell")},
        CallCase{"not_called", "x = $thing:tell;", "tell", std::nullopt},
        CallCase{"second_call_on_the_line", "#1:a(); #2:b();", "b", Obj(2, "b")}),
    [](const auto& p) { return std::string(p.param.name); });

// definer is the object expected to hold the verb, or -1. index is the verb's place there, checked
// only when something is found. certain says whether the mirror could rule everything else out.
struct DefinitionCase {
    const char* name;
    qint64 object;
    const char* verb;
    qint64 definer; // -1: none
    int index;
    bool certain;
};

class Definitions : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(Definitions, FollowTheAncestryAsTheServerDoes)
{
    const DefinitionCase& c = GetParam();
    const MirrorDefinition d = MirrorReferences::DefinitionOf(Fixture(), c.object, L1(c.verb));
    EXPECT_EQ(d.object, c.definer);
    // With no definer, the index is expected to be 0 whatever the case lists.
    EXPECT_EQ(d.index, c.definer < 0 ? 0 : c.index);
    EXPECT_EQ(d.certain, c.certain);
    if (!d.found()) {
        EXPECT_FALSE(d.why.isEmpty()) << "says why nothing answers";
    }
}

// #7 get climbs to #5's "g*et" at place 1, and "ta" matches "t*ake" as an abbreviation. #7 tell
// skips #5's tell, which lacks x, and lands on #1. #10 finds get on #5 through its first parent,
// but finds mix on #8 only after #7's whole ancestry. #1 secret and #11 look_self land on a verb
// yet stay uncertain because of unreadable verbs. #12 and #42 find nothing, uncertainly.
INSTANTIATE_TEST_SUITE_P(
    Fixture, Definitions,
    ::testing::Values(DefinitionCase{"own_verb", 7, "describe", 7, 1, true},
                      DefinitionCase{"not_executable_is_passed_over", 5, "describe", -1, 0, true},
                      DefinitionCase{"inherited_by_a_name", 7, "get", 5, 1, true},
                      DefinitionCase{"inherited_by_an_abbreviation", 7, "ta", 5, 1, true},
                      DefinitionCase{"letter_case_ignored", 7, "GET", 5, 1, true},
                      DefinitionCase{"past_a_verb_that_may_not_run", 7, "tell", 1, 1, true},
                      DefinitionCase{"second_parent_after_the_first_ones_ancestry", 10, "mix", 8, 1, true},
                      DefinitionCase{"first_parent_first", 10, "get", 5, 1, true},
                      DefinitionCase{"unreadable_verb_may_be_it", 1, "secret", 1, 3, false},
                      DefinitionCase{"an_unnamed_verb_on_the_way", 11, "look_self", 1, 2, false},
                      DefinitionCase{"an_ancestor_beyond_the_mirror", 12, "tell", -1, 0, false},
                      DefinitionCase{"object_not_in_the_mirror", 42, "tell", -1, 0, false},
                      DefinitionCase{"no_such_verb", 7, "nothing", -1, 0, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Define first turns the receiver into an object: a system name through #0's values, This through
// the last argument, an object number as itself. receiver is the object called and object is the
// one whose verb answers, so $gadget:tell starts at #7 but is answered on #1.
TEST(Define, ThisAndSystemNamesStandForTheirObjects)
{
    MirrorDefinition d = MirrorReferences::Define(Fixture(), Sys("thing", "get"), -1);
    EXPECT_EQ(d.receiver, 5);
    EXPECT_EQ(d.object, 5);
    EXPECT_EQ(d.verb, QStringLiteral("g*et")) << "the name its tab goes by";
    d = MirrorReferences::Define(Fixture(), Sys("gadget", "tell"), -1);
    EXPECT_EQ(d.receiver, 7);
    EXPECT_EQ(d.object, 1);
    d = MirrorReferences::Define(Fixture(), This("describe"), 7);
    EXPECT_EQ(d.object, 7);
    d = MirrorReferences::Define(Fixture(), Obj(8, "mix"), 1);
    EXPECT_EQ(d.object, 8);
    // An unknown system name leaves no object to search, so nothing is found, nothing is certain,
    // and a reason is given.
    d = MirrorReferences::Define(Fixture(), Sys("nothing", "x"), -1);
    EXPECT_FALSE(d.found());
    EXPECT_FALSE(d.certain);
    EXPECT_FALSE(d.why.isEmpty());
}

// Renders a hit as object:verb place:line followed by the text of each matched range, so tests
// compare the matched text rather than offsets.
QString Show(const MirrorHit& h)
{
    QString s = QStringLiteral("#%1:%2:%3").arg(h.object).arg(h.verbIndex).arg(h.line);
    for (const auto& [start, length] : h.ranges)
        s += QLatin1Char(' ') + h.text.mid(start, length);
    return s;
}

// Runs a search with a sink that keeps every hit and always asks for more, and expects the run to
// report success.
QStringList Collect(const std::function<bool(const MirrorSearch::Sink&)>& run)
{
    QStringList out;
    EXPECT_TRUE(run([&](const QList<MirrorHit>& hits) {
        for (const MirrorHit& h : hits)
            out << Show(h);
        return true;
    }));
    return out;
}

TEST(CallSites, EveryCallOfTheVerbByAnyOfItsNamesOutsideStrings)
{
    const std::shared_ptr<const MirrorCorpus> corpus = MirrorCorpus::Build(Fixture());
    EXPECT_EQ(Collect([&](const MirrorSearch::Sink& sink) {
                  return MirrorReferences::CallSites(*corpus, QStringLiteral("tell"), sink);
              }),
              (QStringList{QStringLiteral("#1:2:1 tell"), QStringLiteral("#1:2:2 \"tell\"")}));
    EXPECT_EQ(Collect([&](const MirrorSearch::Sink& sink) {
                  return MirrorReferences::CallSites(*corpus, QStringLiteral("g*et t*ake"), sink);
              }),
              (QStringList{QStringLiteral("#5:1:2 get"), QStringLiteral("#5:1:3 ta"), QStringLiteral("#7:1:2 take")}));
    EXPECT_EQ(Collect([&](const MirrorSearch::Sink& sink) {
                  return MirrorReferences::CallSites(*corpus, QStringLiteral("tell_lines"), sink);
              }),
              QStringList{QStringLiteral("#1:2:4 tell_lines")});
}

// name is found after a dot, as a quoted name and as Name in another case. It is not found in
// names, in the string on #1:2:3, or in y[1..name]. With the flag set, thing is also found as
// $thing. Without the flag, only the #0.thing forms count.
TEST(PropertyUses, DotsAndStringNamesAndOnSystemPropertiesDollars)
{
    const std::shared_ptr<const MirrorCorpus> corpus = MirrorCorpus::Build(Fixture());
    EXPECT_EQ(Collect([&](const MirrorSearch::Sink& sink) {
                  return MirrorReferences::PropertyUses(*corpus, QStringLiteral("name"), false, sink);
              }),
              (QStringList{QStringLiteral("#1:2:1 name"), QStringLiteral("#1:2:4 name"),
                           QStringLiteral("#5:1:2 \"name\""), QStringLiteral("#5:1:4 Name")}));
    EXPECT_EQ(Collect([&](const MirrorSearch::Sink& sink) {
                  return MirrorReferences::PropertyUses(*corpus, QStringLiteral("thing"), true, sink);
              }),
              (QStringList{QStringLiteral("#1:2:4 thing"), QStringLiteral("#5:1:2 thing"),
                           QStringLiteral("#5:1:3 thing"), QStringLiteral("#5:2:1 thing")}));
    EXPECT_EQ(Collect([&](const MirrorSearch::Sink& sink) {
                  return MirrorReferences::PropertyUses(*corpus, QStringLiteral("thing"), false, sink);
              }),
              (QStringList{QStringLiteral("#5:1:3 thing"), QStringLiteral("#5:2:1 thing")}));
}

} // namespace

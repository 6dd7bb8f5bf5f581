// CompleteMoo: what is offered at the caret ("|" in each case's code).
#include <gtest/gtest.h>

#include "MooCompletion.h"
#include "MooObjects.h"
#include "QStringPrint.h"

namespace {

constexpr MooDialect lambda = MooDialect::LambdaMoo;

// #0 holds $thing = #5. #1 is the root (parent -1) with initialize and description. #5 is a child
// of #1, so completions on #5 also offer #1's members.
MooObjectKnowledge world()
{
    MooObjectKnowledge w;
    MooKnownObject system{0, QStringLiteral("System Object"), 1, true,
                          {{QStringLiteral("do_login_command"), QStringLiteral("rxd"), QStringLiteral("this none this")}},
                          true, {QStringLiteral("thing"), QStringLiteral("string_utils")}, true, {}};
    system.objectValues.insert(QStringLiteral("thing"), 5);
    w.Add(system);
    w.Add(MooKnownObject{1, QStringLiteral("Root Class"), -1, true,
                         {{QStringLiteral("initialize"), QStringLiteral("rxd"), QStringLiteral("this none this")}},
                         true, {QStringLiteral("description")}, true, {}});
    w.Add(MooKnownObject{5, QStringLiteral("generic thing"), 1, true,
                         {{QStringLiteral("g*et t*ake"), QStringLiteral("rxd"), QStringLiteral("this none none")}},
                         true, {QStringLiteral("drop_failed_msg")}, true, {}});
    return w;
}

// thisObject is -1 when the code has no object for this. prefix is the typed text the completion
// replaces. When exactly is false, offered only has to be contained in the result, in any order.
struct Case {
    const char* name;
    const char* code; // "|" marks the caret
    qint64 thisObject;
    const char* prefix;
    // The items offered ("kind:text"), or where the list is long, some that must and must not be there.
    std::vector<const char*> offered;
    std::vector<const char*> notOffered;
    bool exactly;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

// Any other kind is shown as "keyword", which covers error names such as E_PROPNF.
QString kindName(MooCompletionItem::Kind k)
{
    switch (k) {
    case MooCompletionItem::Kind::Variable:
        return QStringLiteral("var");
    case MooCompletionItem::Kind::Verb:
        return QStringLiteral("verb");
    case MooCompletionItem::Kind::Property:
        return QStringLiteral("prop");
    case MooCompletionItem::Kind::Builtin:
        return QStringLiteral("builtin");
    default:
        return QStringLiteral("keyword");
    }
}

class CompletionTest : public ::testing::TestWithParam<Case> {};

TEST_P(CompletionTest, OffersWhatMayComeThere)
{
    const Case& c = GetParam();
    QStringList code = QString::fromUtf8(c.code).split(u'\n');
    int line = 0, column = 0;
    // If several lines hold "|", the last one found sets the caret.
    for (int i = 0; i < code.size(); ++i) {
        const qsizetype at = code.at(i).indexOf(u'|');
        if (at >= 0) {
            line = i;
            column = int(at);
            code[i].remove(at, 1);
        }
    }
    const MooObjectKnowledge objects = world();
    MooCheckContext context;
    context.objects = &objects;
    context.thisObject = c.thisObject;
    const MooCompletions result = CompleteMoo(code, line, column, lambda, context);
    EXPECT_EQ(result.prefix, QString::fromUtf8(c.prefix));
    EXPECT_EQ(result.line, line);
    // The result's column is where the prefix starts. For "return this.d|" the caret is at 13 and
    // the prefix is "d", giving 12.
    EXPECT_EQ(result.column, column - int(result.prefix.size()));
    QStringList items;
    for (const MooCompletionItem& item : result.items)
        items << kindName(item.kind) + u':' + item.text;
    QStringList offered;
    for (const char* o : c.offered)
        offered << QString::fromUtf8(o);
    if (c.exactly) {
        EXPECT_EQ(items, offered);
    } else {
        for (const QString& o : offered)
            EXPECT_TRUE(items.contains(o)) << o.toStdString() << " in " << items.join(u' ').toStdString();
    }
    for (const char* o : c.notOffered)
        EXPECT_FALSE(items.contains(QString::fromUtf8(o))) << o;
}

INSTANTIATE_TEST_SUITE_P(
    Carets, CompletionTest,
    ::testing::Values(
        Case{"the verbs of this and its ancestors", "this:|", 5, "", {"verb:get", "verb:initialize", "verb:take"}, {},
             true},
        Case{"verbs by what is typed", "x = this:T|", 5, "T", {"verb:take"}, {}, true},
        Case{"the verbs of an object number", "#1:|()", -1, "", {"verb:initialize"}, {}, true},
        Case{"the properties of this and its ancestors", "return this.d|", 5, "d",
             {"prop:description", "prop:drop_failed_msg"}, {}, true},
        Case{"the built-in properties", "return #1.own|", -1, "own", {"prop:owner"}, {}, true},
        Case{"what $ names: #0's verbs and properties, inherited too", "$|", -1, "",
             {"verb:do_login_command", "verb:initialize", "prop:description", "prop:string_utils", "prop:thing"}, {},
             true},
        Case{"the verbs of a system object", "$thing:|", -1, "", {"verb:get", "verb:initialize", "verb:take"}, {},
             true},
        Case{"nothing for an object not known", "x:|", -1, "", {}, {}, true},
        Case{"the verb's variables and the given ones", "total = 0;\nfor item in (args)\n  to|\nendfor", -1, "to",
             {"var:total", "builtin:tonum", "builtin:tostr"}, {"var:to"}, false},
        Case{"a variable as first spelt", "Count = 1;\nreturn c|", -1, "c",
             {"var:caller", "var:Count", "builtin:callers", "keyword:continue"}, {}, false},
        Case{"built-ins with their arguments", "x = len|", -1, "len", {"builtin:length"}, {}, true},
        Case{"keywords", "if (x)\nendi|", -1, "endi", {"keyword:endif"}, {}, true},
        Case{"error names", "except (E_PR|", -1, "E_PR", {"keyword:E_PROPNF"}, {}, true},
        Case{"nothing in a string", "x = \"this:|\";", 5, "", {}, {}, true},
        Case{"nothing in an unclosed string", "x = \"len|", -1, "len", {}, {}, true},
        Case{"nothing in a comment", "/* this.|", 5, "", {}, {}, true},
        Case{"nothing for a number", "x = 12|", -1, "12", {}, {}, true}));

TEST(CompletionTest, BuiltinsComeWithTheirArguments)
{
    // With no object context, built-ins are still offered. Column 8 is the end of "x = inde", and
    // the item's detail is the function's signature.
    const MooCompletions result = CompleteMoo({QStringLiteral("x = inde")}, 0, 8, lambda);
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items.first().detail, QStringLiteral("index(STR, STR [, any])"));
}

TEST(CompletionTest, VerbsSayWhereTheyAreDefined)
{
    const MooObjectKnowledge objects = world();
    MooCheckContext context;
    context.objects = &objects;
    context.thisObject = 5;
    const MooCompletions result = CompleteMoo({QStringLiteral("this:ini")}, 0, 8, lambda, context);
    ASSERT_EQ(result.items.size(), 1);
    // The detail names the object that defines the verb and its args, so initialize shows as
    // coming from #1, not #5.
    EXPECT_EQ(result.items.first().detail, QStringLiteral("#1 (Root Class): this none this"));
}

} // namespace

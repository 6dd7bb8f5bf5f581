#pragma once
// The object browser's conversation: one evaluation describes an object whole
// (ancestry, children, properties and verbs, inherited ones too), answered by
// one line that names the request:
//   => {"<token>", #97, "Widget", #2, #2, {0, 0, 0, 1, 0, 0}, {{#5, "generic thing"}, {#1, "Root Class"}},
//       1, {{#99, "Gadget"}}, {{#97, {{"color", {#2, "rc"}, {"blue"}}}}, {#5, ...}, {#1, ...}},
//       {{#97, {{"testverb", {#2, "rxd"}, {"this", "none", "this"}}}}, {#5, ...}, {#1, ...}}}
// Fields: token, object, name, owner, location, {player, programmer, wizard,
// r, w, f}, ancestors (parent first), number of children, the first children,
// then the properties and the verbs of the object and of each ancestor. Each
// ancestor's list is an error instead when it cannot be read; a property's
// info or value, a verb's info or args, likewise ({value} when read, so a
// property whose value is an error is told apart from one that is not
// readable). When the object is not valid the reply is {token, E_INVIND, o},
// o being what the name matched (#-2 ambiguous, #-3 nothing); any other
// failure {token, E_...}.
// Replies are known by their token with VerbFetch::TokenOf.
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

#include "MooValue.h"

namespace ObjectBrowse {

// Children named in one reply; the count says how many there are in all.
inline constexpr int kMaxChildren = 500;

struct ObjectRef {
    qint64 number = -1;
    QString name;
};

struct PropertyRow {
    QString name;
    qint64 definedOn = -1;
    MooValue value;     // read on the object itself, so an inherited one shows its own value
    QString valueError; // "E_PERM": the value could not be read (value is then 0)
    qint64 owner = -1;
    QString perms;
    QString infoError;  // property_info failed: owner and perms are unknown
};

struct VerbRow {
    QString names;      // "g*et t*ake"
    qint64 definedOn = -1;
    int index = 0;      // 1-based among the verbs of definedOn
    QString args;       // "this none this"
    QString argsError;
    qint64 owner = -1;
    QString perms;
    QString infoError;
};

// A list the server would not give: the properties or verbs of object.
struct Unlisted {
    qint64 object = -1;
    QString error;
};

struct ObjectDescription {
    qint64 number = -1;
    QString name;
    qint64 owner = -1;
    qint64 location = -1;
    bool player = false, programmer = false, wizard = false;
    bool readable = false, writable = false, fertile = false;
    std::vector<ObjectRef> ancestry; // parent first, the root last
    qint64 childCount = 0;
    std::vector<ObjectRef> children; // at most kMaxChildren of childCount
    std::vector<PropertyRow> properties; // the object's own first, then each ancestor's
    std::vector<VerbRow> verbs;
    std::vector<Unlisted> unlistedProperties, unlistedVerbs;
    QString error; // set when the reply describes no object; then nothing else is

    bool ok() const { return error.isEmpty(); }
};

// The evaluation that describes obj. An object number goes in as it is; any
// other text ("me", "$thing", a name) only inside a string literal, matched by
// the server with player:my_match_object.
QString DescribeCommand(const QString& obj, const QString& token);

// The reply read. asked is obj as given to DescribeCommand, for the message
// when it matched nothing.
ObjectDescription Read(const MooValue& reply, const QString& asked);

// The children of one object, for a tree node opened later:
//   => {"<token>", #5, 6, {{#8, "generic container"}, ...}}
QString ChildrenCommand(qint64 obj, const QString& token);

struct ChildList {
    qint64 parent = -1;
    qint64 count = 0;
    std::vector<ObjectRef> children;
    QString error;
};
ChildList ReadChildren(const MooValue& reply);

// Why value cannot be written by a command, or empty when it can. The server
// keeps only printable ASCII, blank and tab of a command line, and reads no
// float that is infinite or NaN; a string holding anything else would be
// stored changed, or end the command. MOO literals have no escape for such
// characters, so there is no way round it on one line.
QString Unsendable(const MooValue& value);

// ;#N.("name") = <literal>. With a token the reply is one line
// {"<token>", 0}, or {"<token>", E_PERM} (any error) instead of the echoed
// value or a traceback. Empty when name or value cannot be sent (Unsendable).
QString SetPropertyCommand(qint64 obj, const QString& name, const MooValue& value, const QString& token = {});

// The reply to a SetPropertyCommand with a token: empty when the value was
// stored, else why not.
QString SetPropertyError(const MooValue& reply);

// One line for a list cell: the literal, cut to at most maxChars characters,
// the last an ellipsis when cut. Only the part shown is written, so a huge
// value costs no more than a small one. Control characters show as their
// pictures (U+2400 + code).
QString Preview(const MooValue& v, int maxChars);

// How a value is edited. A list of strings is one line per element when the
// lines read back to the same list; anything else is its literal.
enum class EditForm { Lines, Literal };
EditForm EditFormOf(const MooValue& v);
QString EditorTextOf(const MooValue& v);

// The editor's text read back. Lines: every line a string, an empty text the
// empty list. Literal: one MOO literal; line breaks outside strings count as
// blanks. Nothing when it is not a value, with *error saying where.
std::optional<MooValue> ValueFromEditorText(const QString& text, EditForm form, QString* error = nullptr);

} // namespace ObjectBrowse

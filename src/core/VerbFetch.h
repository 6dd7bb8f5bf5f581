#pragma once
// A verb fetched whole. "@list" suspends inside a long listing, and whatever
// is sent after it (a marker command) is answered in the pause, so a listing
// read up to a marker can end thousands of lines early. The fetch is instead
// one evaluation whose answer is one line that no pause can split:
//   => {"<token>", #97, 3, {#2, "rxd", "failer"}, {"x = 1;", ...}, {"a", "b c", "failer"}}
// It names the object that defines the verb (an ancestor for an inherited
// one), the verb's place on it, its info and its code, exactly as the server
// decompiles it, and the names of every verb of that object, which tell what
// name "@program" would reach it by. The token names the fetch, so the reply
// is known wherever it comes among other output.
//
// The verb is found by its exact names, not by the server's own match (where
// "pu" reaches "p*ut" as well as "pu*sh", and a verb named "*" answers to
// everything): the names string equal to the verb asked for, else a name
// equal to it, else a name equal to it once its stars are out (letter case
// first counting, then not), on the object and then on each ancestor. Only
// when no verb of them has such a name does the server's own match decide,
// as "@list" would.
#include <QString>
#include <QStringView>

#include "FetchReply.h"

class MooValue;

namespace VerbFetch {

// The evaluation that fetches obj:verb. An object number goes in as it is;
// any other object text ("me", "$thing", a name) only inside a string literal,
// matched by the server as "@list" would match it.
QString Command(const QString& obj, const QString& verb, const QString& token);

// The token of a fetch reply line ("=> {"tw-..."), or empty for any other line.
// Cheap for every other line: it looks at the first characters only.
QString TokenOf(QStringView line, QStringView tokenPrefix);

// The reply's value read into a tab: a verb, or why not. obj is the object as
// asked for, for the message when it did not match. The tab's header names
// the verb by the first of its names that "@program" reaches it by, or, when
// an earlier verb answers to every one of them, by its place (FetchReply).
FetchReply Read(const MooValue& reply, const QString& obj);

} // namespace VerbFetch

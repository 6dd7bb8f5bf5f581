#pragma once
// A verb fetched whole. "@list" suspends inside a long listing, and whatever
// is sent after it (a marker command) is answered in the pause, so a listing
// read up to a marker can end thousands of lines early. The fetch is instead
// one evaluation whose answer is one line that no pause can split:
//   => {"<token>", #97, {#2, "rxd", "failer"}, {"x = 1;", ...}}
// It names the object that defines the verb (an ancestor for an inherited
// one), its info and its code, exactly as the server decompiles it. The token
// names the fetch, so the reply is known wherever it comes among other output.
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
// asked for, for the message when it did not match.
FetchReply Read(const MooValue& reply, const QString& obj);

} // namespace VerbFetch

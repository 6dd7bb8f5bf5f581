#pragma once
// How the MOO server and LambdaCore find a verb by a name, so the program can
// tell which verb a word reaches before it sends one. A verb holds one string
// of names separated by blanks ("g*et t*ake"); a "*" inside a name marks where
// an abbreviation may stop ("g*et" answers to g, ge and get), a "*" at the end
// lets any continuation through ("foo*"), and the name "*" answers to every
// word. The server takes the first verb of the object whose names match, so a
// verb can be unreachable by any of its names ("q\"uote" after "*").
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace VerbNames {

// The names of each verb of one object, in the object's order (verbs(o));
// nullopt for a verb whose names could not be read.
using Listing = QList<std::optional<QString>>;

// The names of a names string: split at blanks, empty pieces dropped.
QStringList Split(QStringView names);

// A name with its stars taken out: the whole word it abbreviates ("pu*sh" -> "push").
QString Unstarred(QStringView name);

// The server's own match of a word against a names string (verbcasecmp in
// the server's sources), letter case ignored in ASCII.
bool Matches(QStringView names, QStringView word);

// The place (from 1) of the first verb of the listing that the word matches
// as the server matches it; 0 when none does; -1 when a verb whose names are
// unknown comes first, so that nothing can be told.
int FirstMatch(const Listing& verbs, QStringView word);

// The place (from 1) of the verb the fetch finds by exact name: the names
// string equal to the request, else a name equal to it, else a name equal to
// it once its stars are out; letter case counts before it is ignored, and the
// first verb wins a tie. 0 when none. The fetch's evaluation does the same on
// the server (VerbFetch::Command).
int ExactFind(const Listing& verbs, QStringView request);

// What LambdaCore's "@program <obj>:<word>" looks the verb up by: the word
// with every "*" taken out when its first "*" is not its first character.
QString ProgramReading(QStringView word);

// The word that makes "@program" look for the verb by this name: the name
// itself, except that a name beginning with "*" (which "@program" passes on
// as it is, and which then matches no name) goes without its stars. A name
// of stars alone stays: it is matched by itself.
QString ProgramWord(QStringView name);

// Whether two verb texts (a name, or a names string) name the same verb: a
// name of one equals a name of the other, as written or against the other's
// name without stars; letter case ignored. Never by prefix.
bool SameVerb(QStringView a, QStringView b);

// Text as one word of a command: as it is when it holds no blank, double
// quote or backslash (and is not empty), otherwise in double quotes with
// '"' and '\' escaped, which the server's command parser reads back.
QString CommandWord(QStringView text);

} // namespace VerbNames

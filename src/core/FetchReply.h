#pragma once
// A verb fetched from the server, as the text of a code tab:
//   @program obj:verb      the object that defines the verb, one of its names
//   ...code...             as the server decompiles it
//   .
// or why no tab opens: the verb is not defined ("Verb not found."), or the
// object or the permission is missing ("Verb not found." and the reason).
//
// The header names the verb by a name that "@program" reaches exactly it by
// (and that the fetch finds it by again). When an earlier verb of the object
// answers to every name of it (a verb named "*" answers to all), the header
// adds the verb's place, "@program #97:quote (4)", and the upload goes out as
// "@program# #97:4" (UploadBuilder).
#include <QString>
#include <QStringList>

#include "VerbNames.h"

struct FetchReply {
    enum class Kind {
        Verb,       // a verb: lines is the tab's text
        NotDefined, // "Verb not found."
        Refused,    // "Verb not found." + CR LF + refusal
    };
    Kind kind = Kind::Refused;
    QString object;     // the defining object (Verb)
    QString verb;       // the name the header gives it (Verb)
    QString names;      // all its names as the server holds them: "g*et t*ake" (empty: not known)
    int index = 0;      // its place among the object's verbs, from 1 (0: not known)
    int number = 0;     // the place the header adds: no name of it reaches it (0: a name does)
    VerbNames::Listing verbs; // the names of every verb of the object, in order (empty: not known)
    QStringList lines;  // header, code lines, "." (Verb)
    QString refusal;    // why there is no verb (Refused)

    // The verb list entry: object + ":" + its names (the verb when they are not known).
    QString Reference() const { return object + QLatin1Char(':') + (names.isEmpty() ? verb : names); }
    // The tab's caption: object + ":" + the header's name; a name ending in
    // "*" in double quotes, since a caption's last "*" marks unsaved edits.
    QString Caption() const;
    // The tab's line 0.
    QString Header() const;
    // The tab's text: every line followed by CR LF.
    QString TabText() const;
    // The message box text when no tab opens.
    QString NotFoundMessage() const;
    // The object is an object number and nothing holds a control character:
    // only then may the object go into a name query.
    bool SafeToSend() const;

    // This reply as the server's copy looked at before an upload whose line 0
    // is header (the copy was fetched by that header's object and verb): why
    // the upload would program another verb than this one (an earlier verb
    // answers to the header's name, the verb's place has moved, the header
    // names another object); empty when it would program this verb, or when
    // that cannot be told (the names of the object's verbs are not known, the
    // header picks the verb by its arguments).
    QString UploadRefusal(const QString& header) const;
};

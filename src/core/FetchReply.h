#pragma once
// A verb fetched from the server, as the text of a code tab:
//   @program obj:verb      the object that defines the verb, its first name
//   ...code...             as the server decompiles it
//   .
// or why no tab opens: the verb is not defined ("Verb not found."), or the
// object or the permission is missing ("Verb not found." and the reason).
#include <QString>
#include <QStringList>

struct FetchReply {
    enum class Kind {
        Verb,       // a verb: lines is the tab's text
        NotDefined, // "Verb not found."
        Refused,    // "Verb not found." + CR LF + refusal
    };
    Kind kind = Kind::Refused;
    QString object;     // the defining object (Verb)
    QString verb;       // first name, cut before "*" (Verb)
    QStringList lines;  // header, code lines, "." (Verb)
    QString refusal;    // why there is no verb (Refused)

    // caption / verb list entry: object + ":" + verb
    QString Reference() const { return object + QLatin1Char(':') + verb; }
    // The tab's text: every line followed by CR LF.
    QString TabText() const;
    // The message box text when no tab opens.
    QString NotFoundMessage() const;
    // The object is an object number and neither part holds a control
    // character: only then may the object go into a name query.
    bool SafeToSend() const;
};

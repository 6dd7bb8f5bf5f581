#pragma once
// The reply to "@list obj:verb without numbers" (the lines before the marker
// line), turned into the text of a code tab:
//   @program obj:verb      built from the reply's verb line
//   ...code...             as received, a final "[normal]" removed
//   .
// Two real replies are not verbs and open no tab: "That object does not
// define that verb." and refusals such as "#99999 does not exist.", whose
// first line has no ":". An inherited verb's reply starts with the notice
// "Object #5 does not define that verb, but its ancestor #1 does.", which is
// passed over so the tab shows the ancestor's verb.
#include <QString>
#include <QStringList>

struct FetchReply {
    enum class Kind {
        Verb,       // a verb: lines is the tab's text
        NotDefined, // "That object does not define that verb.": "Verb not found."
        Refused,    // no verb line: "Verb not found." + CR LF + refusal
    };
    Kind kind = Kind::Refused;
    QString object;     // from the verb line (Verb)
    QString verb;       // first name, cut before "*" (Verb)
    QStringList lines;  // header, code lines, "." (Verb)
    QString refusal;    // the line that was not a verb line (Refused)

    // caption / verb list entry: object + ":" + verb
    QString Reference() const { return object + QLatin1Char(':') + verb; }
    // The tab's text: every line followed by CR LF.
    QString TabText() const;
    // The message box text when no tab opens: "Verb not found.", with CR LF
    // and the refusal after it for a refusal.
    QString NotFoundMessage() const;
    // The object is an object number and neither part holds a control
    // character: only then may the object go into a name query.
    bool SafeToSend() const;
};

// collected: the lines delivered before the marker line, marker excluded.
FetchReply ReadFetchReply(const QStringList& collected);

// The notice before an inherited verb's listing, exactly as the server words it.
bool IsAncestorNotice(const QString& line);

#pragma once
// The reply to "@verbs": one line such as
//   ;verbs(#5) => {"g*et t*ake", "d*rop th*row", "moveto"}
// naming the object and each verb's names; a verb is listed under its first
// name, its "*" kept.
#include <QString>
#include <QStringList>

struct VerbsReply {
    bool isListing = false; // the line begins with ";verb" (any case)
    QString object;         // between the first "(" and the next ")"
    QStringList verbs;      // first name of each verb, in the reply's order

    // object + ":" + verb for each verb: what goes into the verb list.
    QStringList Entries() const;

    // The object is an object number and nothing holds a control character:
    // only then may the object go into a name query or a fetch.
    bool SafeToSend() const;
};

// Reads any line; a line that is not a listing gives isListing false and
// nothing else (the window shows "Verb not found." with the line).
VerbsReply ReadVerbsReply(const QString& line);

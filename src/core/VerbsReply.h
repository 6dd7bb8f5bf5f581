#pragma once
// The reply to "@verbs": one line such as
//   ;verbs(#5) => {"g*et t*ake", "d*rop th*row", "moveto"}
// naming the object and each verb's names, the list written as the server
// writes a MOO value (a '"' or '\' in a name comes escaped). Each verb is
// listed under all its names, as the server holds them.
#include <QString>
#include <QStringList>

struct VerbsReply {
    bool isListing = false; // ";verb" (any case), "(<object>) => " and a list of strings
    QString object;         // between the first "(" and the next ")"
    QStringList verbs;      // the names of each verb, in the reply's order

    // object + ":" + names for each verb: what goes into the verb list.
    QStringList Entries() const;

    // The object is an object number and nothing holds a control character:
    // only then may the object go into a name query or a fetch.
    bool SafeToSend() const;
};

// Reads any line; a line that is not a listing gives isListing false and
// nothing else (the window shows "Verb not found." with the line).
VerbsReply ReadVerbsReply(const QString& line);

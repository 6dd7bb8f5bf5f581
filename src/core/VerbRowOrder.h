#pragma once
// The order of the verb list's rows when a column header is clicked. Always
// ascending; texts compare locale-aware without regard to letter case, and
// objects by their number, so #9 goes before #10.
//   sortby 0 Obj:    object number, then verb
//   sortby 1 Name:   name, then verb
//   sortby 2 Verb:   verb, then object number
//   sortby 3 Detail: detail only
#include <QString>

struct VerbRow {
    QString object; // the row's caption, "#151"
    QString name;
    QString verb;
    QString detail;
};

// The number of a row's object: the caption without its first character,
// read with atol (leading digits, else 0).
qint32 ObjectNumberOf(const QString& caption);

// Negative when a goes first, 0 when equal; an unknown sortby keeps rows equal.
int CompareVerbRows(const VerbRow& a, const VerbRow& b, int sortby);

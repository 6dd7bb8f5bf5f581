#pragma once
// Verb references: object ":" verb, as MOO writes them, read from what the
// user types, from a tab's "@program" line and from server lines.
#include <QString>

// Reads value into obj and verb (both always assigned). A leading "@" command
// word is dropped (only when "@" is the very first character); the object is
// the text before the first ":" (blanks just before the colon stay); the verb
// is the first blank-separated word after it, the first name of a quoted name
// list, cut before any "*". True when both parts are non-empty.
bool parseVerb(const QString& value, QString& obj, QString& verb);

// The same reading without the "@" step and without the verdict: how the verb
// line of an "@list" reply is read.
void ReadVerbLine(const QString& line, QString& obj, QString& verb);

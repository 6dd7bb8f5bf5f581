#pragma once
// Verb references: object ":" verb, as MOO writes them, read from what the
// user types, from a tab's "@program" line and from server lines, and the
// header line a code tab is given.
#include <QString>

// Everything a reference says. The verb word is read as a bare word (up to
// the next blank, quotes and backslashes as they stand: LambdaCore's dump
// writes names so) or, when it begins with a double quote, as the server's
// command parser reads a word (quotes group, a backslash takes the next
// character as it is). Its first name is the verb; a "*" stays in it.
struct VerbReference {
    QString object;  // the text before the first ":" (blanks just before the colon stay)
    QString verb;    // the first name of the verb word
    // "@program <obj>:<verb> (N)", nothing after it: the verb is the N-th of
    // its object (from 1), a verb no name of it reaches; 0 otherwise.
    int number = 0;
    QString word;    // the verb word as written
    QString rest;    // what follows the verb word, without the blanks before it

    // The header line of a code tab: "@program <obj>:<name>", the name as one
    // command word (VerbNames::CommandWord), then " (N)" for a verb that only
    // its place reaches.
    static QString Header(const QString& obj, const QString& name, int number = 0);
};

// Reads value; a leading "@" command word is dropped first (only when "@" is
// the very first character). False unless both the object and the verb are
// non-empty (ref is filled as far as it was read).
bool ReadVerbReference(const QString& value, VerbReference& ref);

// Reads value into obj and verb (both always assigned), as ReadVerbReference
// does. True when both parts are non-empty.
bool ParseVerbText(const QString& value, QString& obj, QString& verb);

// The same reading without the "@" step and without the verdict: how the verb
// line of an "@list" reply is read.
void ReadVerbLine(const QString& line, QString& obj, QString& verb);

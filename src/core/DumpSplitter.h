#pragma once
// Turns the recording of a dump into verb blocks. The recording is split into
// lines at CR LF, a lone CR or a lone LF (text after the last line end is a
// last line). Outside a block, a line beginning with "@program" (any case)
// opens one; inside, every line belongs to the block and the first line that
// is exactly "." closes it. Other lines are not used, and a block still open
// at the end is dropped.
//
// LambdaCore's dump writes each verb's names before its block
// (@args #97:"g*et t*ake" this none this, or @verb with "create") and
// the header by its first name without its stars ("@program #97:get"). A
// block read after such a line knows all the names of its verb, and its
// header names the verb as a fetched tab's does ("@program #97:g*et"; a name
// holding a quote or a backslash as a quoted word): the same verb the dump's
// header named, written so every reader gets its name back.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// What a block's header line names. "@program #97:testverb this none this"
// gives caption "testverb this none this", object "#97", verb "testverb".
struct DumpHeader {
    QString caption; // field 2 of the header split at ":"
    QString object;  // after the first word, before the first ":", trimmed
    QString verb;    // the name after that ":", read as VerbReference reads it
};
DumpHeader ReadDumpHeader(const QString& header);

struct DumpBlock {
    QStringList lines; // the header line first, the "." line last
    DumpHeader header;
    QString names;     // all the verb's names, from the line before the block (empty: not known)

    // The code tab's text: every line followed by CR LF.
    QString Text() const;
    // The verb list entry: object + ":" + its names (the header's verb when they are not known).
    QString Entry() const;
    // The object is an object number and nothing (names included) holds a control character:
    // only then may the object go into a name query.
    bool SafeToSend() const;
};

QStringList SplitRecordingLines(QStringView recording);
QList<DumpBlock> SplitDump(QStringView recording);

// Whether a verb block is open at the end of a recording that is still
// growing, read incrementally: each Update reads only what was added since
// the last one. "Open" is what SplitDump would find if the recording ended
// now: a block opened and its "." not yet there. While one is open, a pause
// in the server's output is a pause inside a verb, not the end of the dump.
class DumpBlockWatch {
public:
    // recording: the whole recording so far. Returns BlockOpen().
    bool Update(QStringView recording);
    bool BlockOpen() const { return m_open; }
    // A new recording starts (a shorter recording than the last one read
    // starts over by itself).
    void Reset();

private:
    qsizetype m_pos = 0;   // end of the last complete line read
    bool m_skipLf = false; // that line ended with a CR; an LF right after belongs to it
    bool m_inBlock = false;
    bool m_open = false;
};

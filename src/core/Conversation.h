#pragma once
// What the conversations with the server share: how they ask for a message
// box and show a verb's line, what a reader may do with the line the decoder
// holds for it, and how a reply owed in order is read.
#include <QString>
#include <QtGlobal>

// A message box, shown once the handler that asked for it has returned.
struct RouterMessage {
    enum class Kind { Information, Error };
    QString text;
    Kind kind = Kind::Information;
    bool cancelButton = false; // a Cancel button instead of OK
};

// How a verb's line is shown. A line shown never takes the keyboard and is
// never left selected, so the next key cannot replace it; only a verb the user
// asked to open takes the keyboard, with the caret at the start of its line.
enum class ShowHow {
    Mark,  // marked in its tab, which stays where it is (a background task's traceback)
    Front, // its tab in front (the user's own test, a double-click)
    Open,  // in front and the keyboard in it (a fetch the user asked for)
};

// The decoder's hold on the line being read (the router forwards to it).
class LineControl {
public:
    virtual ~LineControl();
    // The line is the program's own: it never reaches the terminal.
    virtual void HideLine() = 0;
    // The line reaches the terminal as this text instead.
    virtual void ShowLineAs(const QString& text) = 0;
    // Each later line waits until it has been read before it shows.
    virtual void HoldLines(bool on) = 0;
};

// A conversation whose replies come in the order their commands left. The
// router hands it each line while its reply owed under id is the oldest
// still owed; the conversation tells the router when that reply is complete.
class OwedReader {
public:
    virtual ~OwedReader();
    // True when the line was the reply's; false lets the resting reader see it.
    virtual bool Read(quint64 id, const QString& line) = 0;
    // A reply complete but for late lines of its own stands aside: the
    // replies behind it read first, and it sees each line before them.
    virtual bool StandsAside(quint64 id) const;
    virtual bool ReadAside(quint64 id, const QString& line);
};

// A conversation of its own whose every reply names it by a token of the
// session (the mirror's crawl): the router hands it the lines it owns, kept
// out of the terminal, and tells it of each tick and of a lost connection.
class TokenConversation {
public:
    virtual ~TokenConversation();
    virtual bool Owns(const QString& token) const = 0;
    virtual void ReadReply(const QString& token, const QString& line) = 0;
    virtual void Tick(qint64 now);
    virtual void ConnectionLost();
};

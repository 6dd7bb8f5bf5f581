#pragma once
// LambdaCore's local editing. With the edit option "local" on
// (`@edit-o +local`), @edit, @notedit and @send do not move the player into
// an editor room; the core sends the text to the client instead
// ($generic_editor:invoke_local_editor):
//   #$# edit name: <name> upload: <command>
//   <the text; a line that begins with "." or is "@abort" gets one more ".">
//   .
// and the client saves it by sending <command>, the text lines and ".".
//
// The core writes the header as "#$# edit name: " + name + " upload: " +
// command. The name comes from object names and mail subjects, which other
// players choose; the command from object numbers and what the user typed.
// So the header is split at its LAST " upload: ". Any player can also make
// the server print such lines to us ($player:tell), so the command goes out
// only in the forms the core makes (see UploadRefusal).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <utility>

struct LocalEdit {
    QString name;          // for the tab's caption
    QString upload;        // the command that saves the text
    QStringList lines;     // the text, without the core's extra "."
    bool complete = false; // the closing "." came
    bool uploadSafe = false;
    QString refusal;       // why upload must not be sent (uploadSafe false)
};

// Reads the received lines: a header starts an edit, whose text it takes up
// to the closing ".". Lines outside an edit are not its own.
class LocalEditReader {
public:
    enum class Result {
        NotMine,  // pass the line on
        Taken,    // part of an edit
        Finished, // an edit is ready: TakeEdit()
    };

    // A text longer than this ends the edit, incomplete, at that point: a
    // header another player printed must not swallow the rest of the session.
    static constexpr int kMaxLines = 100000;
    static constexpr qsizetype kMaxChars = qsizetype(8) << 20;

    Result Feed(const QString& line);
    // The edit the last Finished made ready.
    LocalEdit TakeEdit();
    // The edit being read, marked incomplete, if the connection closed in it.
    std::optional<LocalEdit> ConnectionLost();
    bool Reading() const { return m_reading; }

private:
    bool m_reading = false;
    qsizetype m_chars = 0;
    LocalEdit m_edit;
};

namespace LocalEditing {

// The header's parts (lines empty, not complete); nullopt when line is none.
std::optional<LocalEdit> ReadHeader(QStringView line);

// Empty when upload is one of the commands the core's local editing makes:
//   @program #N:verb [args]        ($verb_editor)
//   @set-note-text #N[.property]   ($note_editor, a text of several lines)
//   @set-note-string #N[.property] ($note_editor, a one-line string)
//   @@sendmail                     (the mail room)
// one line without control characters; otherwise why it may not be sent.
QString UploadRefusal(QStringView upload);

// An upload "@program" is answered as a compile is (Now programming ...,
// errors, Verb programmed.); the others by the server's prompt (see
// IsInputPrompt) and then one answer line ("Set text of Memo (#98).",
// "Error:  ...", a traceback, "Sending...").
enum class Answer { Compile, Line };
Answer AnswerOf(const LocalEdit& edit);

// The line the server's line reader prints before it reads the text:
// "[Type lines of input; ...]", "[Type a line of input ...]".
bool IsInputPrompt(QStringView line);

// Object number and verb when the upload is "@program #N:verb [args]", the
// verb as @program takes it (a "*" after its first character dropped), so
// a verb opened this way and one fetched share a tab.
std::optional<std::pair<QString, QString>> VerbOf(const LocalEdit& edit);

// The text as a tab holds it: the upload command, the text lines, "." (the
// form of a fetched verb's tab, which UploadBuilder::Build sends).
QStringList TabLines(const LocalEdit& edit);

// What saves text: the upload command, each text line with one more "."
// where the server's line reader would not store it as written
// (UploadBuilder::NeedsDot), and ".". Empty when the command is not safe or
// a text line holds a CR or LF (the server would end the line there and
// read the rest as a command); refusal then says why.
QStringList UploadLines(const LocalEdit& edit, const QStringList& text, QString* refusal = nullptr);
// The same as bytes for the socket: ISO 8859-1, each line followed by LF.
QByteArray UploadBytes(const LocalEdit& edit, const QStringList& text, QString* refusal = nullptr);

} // namespace LocalEditing

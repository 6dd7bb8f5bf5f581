#pragma once
// The user's session kept between runs, one file per server: the open tabs
// with their text, the verb list and object names, the side panes and the
// command history. Saved often and off the GUI thread, so closing the window
// or a crash loses at most the last few seconds.
//
// The file is indented JSON in UTF-8, keys in a fixed order, e.g.
//   {
//       "format": "Tarnwick session",
//       "version": 1,
//       "server": "moo.example.org:7777",
//       "activeTab": 0,
//       "stackOpen": false,
//       "debugOpen": true,
//       "history": [
//           "look",
//           "@edit #12:look"
//       ],
//       "names": [
//           "#12=Widget"
//       ],
//       "verbs": [
//           "#12:look"
//       ],
//       "tabs": [
//           {
//               "caption": "#12:look",
//               "kind": "code",
//               "caretLine": 1,
//               "test": "look",
//               "text": [
//                   "\"Describe it.\";",
//                   "return 1;"
//               ],
//               "base": [
//                   "return 1;"
//               ]
//           },
//           {
//               "caption": "#12 dump",
//               "kind": "text",
//               "caretLine": 0,
//               "test": "",
//               "text": [
//                   "@create $thing named Widget\r",
//                   "\tx"
//               ]
//           }
//       ]
//   }
// - Tab texts are arrays of lines (split at "\n" only, so joining them gives
//   the text back). "base" is left out when it equals "text" (an unmodified
//   tab, as the dump above), and then reads back as the text. "serverCode",
//   the same kind of array, is there only when a tab has one of its own.
//   "role", an object of strings, is there only for a tab that sets a
//   property or sends a server's edit back.
// - Every QString round-trips exactly: control characters (C0 such as CR, tab
//   and NUL, DEL, C1), U+FEFF (a JSON reader may drop it at a string's start)
//   and lone surrogates (no UTF-8 form) are written as "\u" escapes,
//   everything else as UTF-8. So the file is valid UTF-8 throughout.
// - A read takes "format" and "version" as required; any other key may be
//   missing (it reads as its default) and unknown keys are ignored, but a key
//   of the wrong type, a "kind" other than "text" or "code", an "activeTab"
//   outside the tabs, or a version other than 1 makes the whole file unusable.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct SessionTab {
    QString caption;
    int kind = 1;      // 0 text (a dump), 1 code; any other value is written as code
    QString text;      // as the editor holds it, lines joined by "\n"
    QString base;      // as last fetched or compiled: modified when text != base
    QString test;      // the tab's test command
    int caretLine = 0;
    // The verb's code as the server held it when the tab was last in step
    // with it, lines joined by "\n", when that is not the code of base (after
    // a compile the server keeps its own rendering of the code).
    bool hasServerCode = false;
    QString serverCode;
    // What makes a tab more than its text: the property it sets, or the
    // server's edit it sends back, as name/value pairs; empty for a verb or a
    // dump. Without it F5 would take such a tab for a verb after a restart.
    QMap<QString, QString> role;

    bool operator==(const SessionTab&) const = default;
};

struct Session {
    QString server;          // "host:port" as the user typed it
    QList<SessionTab> tabs;
    int activeTab = -1;      // the tab in front; -1 none (an out-of-range value is written as -1)
    QStringList verbs;       // "#12:name" entries
    QStringList names;       // "#12=Widget" pairs
    QStringList history;     // command history, oldest first
    bool stackOpen = false;  // side panes
    bool debugOpen = false;

    bool operator==(const Session&) const = default;
};

inline constexpr int kSessionFormatVersion = 1;

QByteArray SessionToText(const Session& session);

// nullopt for anything that is not a whole session file of this version
// (empty, truncated, corrupt, from a later version); error, when given, then
// says why.
std::optional<Session> SessionFromText(const QByteArray& text, QString* error = nullptr);

// AppDataFolder() + "/sessions/" + a file name made from the server: at most
// 48 of its ASCII letters, digits, ".", "-" and "_" (any other character, and
// a leading "." or "-", becomes "_"), then "-" and 16 hex digits of a SHA-256
// of the server's UTF-16LE text, then ".json". Leading and trailing blanks and
// letter case do not count, as host names ignore case. Creates nothing itself
// (but AppDataFolder() does).
QString SessionFilePath(const QString& server);

enum class SessionFileState {
    Missing,    // no file at the path: a first run
    Loaded,     // a whole session of this version
    Unreadable, // a file is there but gives no session: never to be written over
};

struct SessionLoad {
    SessionFileState state = SessionFileState::Missing;
    Session session; // Loaded only
    // Unreadable: why: "Unable to read <path>: <the system's reason>", "The
    // file is empty", or what is wrong with the text (as SessionFromText says).
    QString error;
};

// Reads the session file; tells a missing file from one that is there but
// cannot be read (a folder, no rights, empty, cut off, corrupt, a later
// version).
SessionLoad LoadSessionFile(const QString& path);

// The same, as nullopt for anything but Loaded; error, when given, names the
// file for a missing or unreadable file, or says what is wrong with the text.
std::optional<Session> LoadSession(const QString& path, QString* error = nullptr);

// Moves an unreadable session file aside in its folder, as
// "<name>.unreadable-<yyyyMMdd-HHmmss>.json" (local time of `when`, ms since
// the epoch), adding "-2", "-3"... when that name is taken: no file is ever
// replaced. Returns the new path, or empty with error saying why.
QString KeepSessionAside(const QString& path, qint64 when, QString* error = nullptr);

// What the window does at start: the session at path; an unreadable file is
// kept aside (named at Clock::Now()) so that the first save starts afresh
// without losing it.
struct SessionStart {
    SessionFileState state = SessionFileState::Missing; // what was found at path
    Session session; // Loaded: the session; otherwise empty
    QString error;   // Unreadable: why it could not be read
    // Unreadable: where it is kept now; empty when it could not be moved
    // (error then says that too), and path must then not be saved to.
    QString keptAs;
};
SessionStart OpenSession(const QString& path);

// Writes sessions in a thread of its own: serialising and writing a large
// session never holds up the caller. Each write goes to a temporary file
// beside the old one; every byte written is checked, the file synced and its
// size checked before it is renamed over the old one, and the folder is
// synced after. So a full disk, a crash or a kill mid-write leaves the old
// file whole, and a write is reported written only when it is on disk. The
// file is made user-only (0600), and a missing folder is created user-only
// (0700). A folder at the file's path is a failure.
class SessionWriter : public QObject {
    Q_OBJECT
public:
    explicit SessionWriter(QObject* parent = nullptr);
    // Flushes, then stops the thread.
    ~SessionWriter() override;

    // Hands the session over and returns at once (QString copies are shallow).
    // While a write runs, only the newest session per path waits for its turn.
    void Save(const QString& path, Session session);

    // Waits until every session handed over is written or has failed. Not to
    // be called from a slot connected directly to the signals below.
    void Flush();

    // For the window's close: drops a session for path still waiting (this
    // one is newer), waits for the writes already under way, then writes this
    // one on the caller's thread. True when it is on disk; otherwise error
    // says why and the file there before is whole. Emits nothing. Call it from
    // the thread that calls Save.
    bool SaveNow(const QString& path, const Session& session, QString* error = nullptr);

signals:
    // Emitted in the writer's thread: a connection to an object living in
    // another thread is queued.
    void Written(const QString& path);
    void WriteFailed(const QString& path, const QString& error);

private:
    struct Worker;
    void Run();
    std::unique_ptr<Worker> m_worker;
};

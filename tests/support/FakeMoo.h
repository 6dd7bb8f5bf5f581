#pragma once
// A small MOO world behind the test peer: objects with names, parents and verbs
// with code, answering the commands the program sends in exactly the forms of
// the real server (tests/data/moo): "@verbs", "@list" (with and without
// numbers, inherited verbs, refusals), the program's verb fetch (an
// evaluation that finds a verb by its exact names and answers with its place,
// info, code and the names of its object's verbs), the finished marker, the
// name query ";#N.name", "@verb", "@program" and "@program#" with their code
// lines, and "@create".
//
// Plug it into a peer with Attach(); lines it does not model go to the peer's
// default answers. To teach it more (compile errors, tracebacks, "@dump"), add
// a handler with AddHandler() or set `compiler`; the world is plain data that
// handlers may read and change.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TestMooPeer;

class FakeMoo {
public:
    struct Verb {
        QString names;                     // as the server lists them: "g*et t*ake"
        QString dobj = QStringLiteral("this");
        QString prep = QStringLiteral("none"); // as stored: "none", "any", "at/to"...
        QString iobj = QStringLiteral("this");
        QStringList code;
        bool programmed = true;            // false: "(That verb has not been programmed.)"
    };
    struct Object {
        QString name;
        int parent = -1;
        QList<Verb> verbs;
    };

    // The part of LambdaCore the transcripts show: #1 Root Class, #2 Wizard,
    // #5 generic thing, #20 string utilities, #23, #58, #59 and #62 The First
    // Room, with the verbs b_verbs lists and the code c_list shows.
    FakeMoo();
    // An empty world (the peer's default answers only).
    static FakeMoo Empty();

    QMap<int, Object> objects;
    int nextObject = 97; // what "@create" makes next, as on a fresh LambdaCore

    Object& AddObject(int number, const QString& name, int parent = 1);
    // args: "dobj prep iobj" as typed for "@verb" ("this none this", "this at any").
    Verb& AddVerb(int object, const QString& names, const QStringList& code,
                  const QString& args = QStringLiteral("this none this"));
    Object* Find(int number);
    // The verb of `object` itself (not inherited) that `word` names, as the server matches names.
    Verb* FindVerb(int object, const QString& word);

    // MOO verb-name matching: "g*et" matches g, ge and get; "foo*" every word
    // beginning with foo; "*" every word; a name without "*" only itself
    // (letter case ignored).
    static bool NameMatches(const QString& names, const QString& word);
    // The place (from 1) of the verb of `object` itself that the program's
    // fetch finds by exact names; 0 when none.
    int ExactPlace(int object, const QString& request);
    // The words of a command as the server's parser splits them.
    static QStringList CommandWords(const QString& text);

    // Answers one received line (as TestMooPeer reads it). While held, the answer
    // is kept for TakeHeld() and nothing is returned.
    QByteArray Answer(const QByteArray& line);
    void Attach(TestMooPeer& peer);

    // A handler sees each line first; an answer (also an empty one) ends the line there.
    using Handler = std::function<std::optional<QByteArray>(const QByteArray& line)>;
    void AddHandler(Handler handler) { handlers.append(std::move(handler)); }

    // The code of a finished "@program": error lines ("Line 3:  syntax error"),
    // none when it compiles. The default accepts everything.
    std::function<QStringList(const QStringList& code)> compiler;

    // Holding: answers are kept instead of sent, so a test decides when and in
    // what pieces they arrive (peer.Send(fake.TakeHeld())).
    void Hold(bool on) { held = on; }
    QByteArray TakeHeld();

    // Every line received, in order.
    QList<QByteArray> commands;

private:
    QByteArray answerCommand(const QString& line);
    QByteArray verbs(const QString& arg);
    QByteArray list(const QString& arg);
    // The program's fetch: one evaluation answered by one "=> {token, ...}" line.
    std::optional<QByteArray> fetch(const QString& l);
    QByteArray addVerb(const QString& arg);
    // "@program" (byNumber: "@program#") as LambdaCore answers it.
    QByteArray startProgram(const QString& arg, bool byNumber);
    QByteArray programLine(const QString& line);
    QByteArray create(const QString& arg);
    QByteArray nameOf(const QString& objText);
    // "#N" → N; otherwise an object whose name equals the text, "me" the wizard.
    std::optional<int> resolve(const QString& text) const;
    QString verbLine(int object, const Verb& v) const;

    QList<Handler> handlers;
    bool held = false;
    QByteArray heldBytes;

    // "@program" in progress: the lines up to "." are code.
    struct Programming {
        bool active = false;
        bool ignoring = false;
        int object = 0;
        int verbIndex = -1;
        QStringList code;
    } programming;
};

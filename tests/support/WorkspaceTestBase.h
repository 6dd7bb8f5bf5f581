#pragma once
// Base of the editor workspace tests: the window logged in to the test MOO
// peer, which reads uploads as the real server does (from "@program" to the
// line ".") and answers them, and other commands, with scripted bytes taken
// from the real server's transcripts.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <ostream>

#include "TestMooPeer.h"
#include "WindowTestBase.h"

class TSynEdit;
class TTabSheet;

class WorkspaceTestBase : public WindowTestBase {
protected:
    // A window whose settings name the peer and the login "connect Wizard";
    // returns once the login has been answered. The resting examiner is in place.
    void StartLoggedIn();
    // The same up to the connection: the login waits in the queue for the next tick.
    void StartConnected();

    // The real server's answer to a good upload (fixture e3_compile_errors).
    static QByteArray ProgrammedReply();
    // A transcript's received bytes.
    static QByteArray FixtureRaw(const QString& name);
    // The bytes of a transcript from the line that begins with `from` (its
    // occurrence-th such line) through the first line after it that begins
    // with `through`, CR LF included.
    static QByteArray FixtureSlice(const QString& name, const QByteArray& from, const QByteArray& through,
                                   int occurrence = 1);

    // A code tab made as a fetch makes it (header, code, "."), brought to the front.
    TTabSheet* OpenVerb(const QString& caption, const QStringList& lines);

    // What the peer received from `from` on.
    QByteArray ReceivedSince(qsizetype from) const { return peer.Received().mid(from); }
    // The same without the program's quiet looks at verbs (a fetch's evaluation
    // line): what an upload sent, as the server's @program reads it.
    QByteArray SentSince(qsizetype from) const;
    bool WaitReceived(const QByteArray& bytes, qsizetype from = 0);
    // Waits until the window has read a line equal to `line` (as the examiner gets it).
    bool WaitLine(const QString& line);
    // Waits until every upload has its verdict and every look at the server's
    // copy (before an upload and after "Verb programmed.") has its answer.
    bool WaitVerdicts();
    // Sends bytes from the peer and waits until the window has read them all.
    void ServerSends(const QByteArray& bytes);
    // One tick a second later on the test clock.
    void TickSecond();

    // Answers to uploads, in order; a good upload's reply when none is left.
    // A scripted answer holding "Verb programmed." stores the code unless
    // storeScriptedPrograms is cleared (another player printed that line).
    std::deque<QByteArray> uploadAnswers;
    bool storeScriptedPrograms = true;
    // Every upload the peer read: its lines, "@program ..." first and "." last, each with its LF.
    QList<QByteArray> uploads;
    // Answers to other commands, by the whole line.
    QMap<QByteArray, QByteArray> commandAnswers;
    // The code the server holds for the verbs the program fetches, by
    // "#N:verb" as asked for; a verb not here is not defined.
    QMap<QString, QStringList> verbCode;
    // Every fetch the peer read, "obj:verb".
    QStringList fetches;

    TestMooPeer peer;

private:
    QByteArray Respond(const QByteArray& line);
    QByteArray currentUpload;
    bool inUpload = false;
};

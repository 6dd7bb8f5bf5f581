#pragma once
// The resting reader: lines no owed reply takes. It follows tracebacks into
// the stack pane, marks or brings forward the failing verb's line, and, when
// no tab holds that verb, asks for it once the traceback has ended whole.
#include <QList>
#include <QString>

#include "Conversation.h"

// What a traceback makes happen outside it.
class TracebackEffects {
public:
    virtual ~TracebackEffects();
    // The stack pane: replaced (and shown), or one more line.
    virtual void SetStack(const QString& text) = 0;
    virtual void AppendStack(const QString& line) = 0;
    // Shows line lno in the open tab of obj:verb; false when no tab holds that verb.
    virtual bool SelectVerbLine(const QString& obj, const QString& verb, int lno, ShowHow how) = 0;
};

class TracebackReader {
public:
    // What a traceback asks of the router.
    class Host {
    public:
        virtual ~Host();
        // The verb's line shown: its open tab, else a fetch.
        virtual void ShowVerb(const QString& obj, const QString& verb, int lno, ShowHow how) = 0;
    };

    // A traceback is a few dozen lines; text beyond these bounds is not one.
    static constexpr int kMaxLines = 400;
    static constexpr int kMaxChars = 16 * 1024;
    static constexpr int kLineMaxChars = 1000;
    // A traceback this soon after a command of the user's is the user's own:
    // its verb comes to the front. Later ones (a background task) are only marked.
    static constexpr int kOwnSeconds = 5;

    // A frame of a traceback that leads to a verb.
    struct Frame {
        QString obj;
        QString verb;
        int lno = 0;
    };

    TracebackReader(TracebackEffects& effects, Host& host);

    // A line no reply took, received at now.
    void Read(const QString& line, qint64 now);
    // The user sent a command of their own at now.
    void UserCommand(qint64 now) { m_userAt = now; }
    // The traceback being collected ends here (the connection closed, a test
    // command of the user's goes out).
    void Stop();

    bool Collecting() const { return m_collecting; }
    // The frames of the traceback being collected, or of the last one.
    const QList<Frame>& Frames() const { return m_frames; }

private:
    void Append(const QString& line);

    TracebackEffects& m_fx;
    Host& m_host;
    bool m_collecting = false;
    int m_lines = 0;
    qsizetype m_chars = 0;
    // The verb the traceback names, shown at its end line.
    QString m_errorobj;
    QString m_errorverb;
    int m_errorlno = 0;
    ShowHow m_errorhow = ShowHow::Mark;
    QList<Frame> m_frames;
    qint64 m_userAt = 0; // when the user last sent a command
};

#pragma once
// The verdicts on uploads ("@program" and its text). Each upload is owed a
// verdict in the order the uploads went; its error lines and its verdict come
// only after the server's "Now programming" (or "Now ignoring code"), so such
// lines before it are someone else's. Any player can print "Verb
// programmed.": it is believed only once the server's copy of the verb, read
// right after it, agrees (the window judges the copy).
#include <QString>
#include <deque>

#include "Conversation.h"
#include "FetchReply.h"

// What a verdict makes happen outside it.
class CompileEffects {
public:
    virtual ~CompileEffects();
    virtual void AddDebug(const QString& line) = 0;
    virtual void ShowMessage(const RouterMessage& message) = 0;
    // The stack pane, replaced (and shown).
    virtual void SetStack(const QString& text) = 0;
    // The verdict on an upload from the tab named tab, whose text was uploaded.
    virtual void CompileError(quint64 tab, int line, const QString& message) = 0;
    // "Verb programmed." for the upload from the tab named tab, and the
    // server's copy of the verb read right after it (null when it could not
    // be read): whether the server really took the text is the window's to
    // judge from that copy, since another player can print the verdict too.
    // Returns the tab's test command when the upload is confirmed (empty when
    // it has none or is not): it is queued as the user's.
    virtual QString CompileDone(quint64 tab, const QString& uploaded, const QString& verdict,
                                const FetchReply* serverCopy) = 0;
    // The server stored nothing ("Verb not programmed." without error lines,
    // "Verb code ignored."), or (verdict empty) the connection closed first.
    virtual void CompileRefused(quint64 tab, const QString& verdict, const QString& reason) = 0;
};

class CompileVerdicts : public OwedReader {
public:
    // What the verdicts ask of the router.
    class Host {
    public:
        virtual ~Host();
        // The reply owed under id is complete, or will not come.
        virtual void Answered(quint64 id) = 0;
        // The server's copy of obj:verb is read for the upload owed under
        // upload (answered through CopyRead); false when it could not be asked.
        virtual bool ReadServerCopy(quint64 upload, quint64 tab, const QString& obj, const QString& verb) = 0;
        // The tab's test command, queued as words of the user's.
        virtual void QueueTest(const QString& command) = 0;
    };

    CompileVerdicts(CompileEffects& effects, Host& host);

    // The text from the tab named tab has gone up; its verdict is owed under id.
    void Uploaded(quint64 id, quint64 tab, const QString& text);
    bool Read(quint64 id, const QString& line) override;
    // Confirming: its "Verb programmed." came and the server's copy is awaited.
    bool StandsAside(quint64 id) const override;
    // A confirming upload's late lines: its own errors and verdicts until a
    // later upload begins.
    bool ReadAside(quint64 id, const QString& line) override;
    // The server's copy read after the "Verb programmed." of the upload owed under id.
    void CopyRead(quint64 id, const FetchReply* reply);
    // The connection closed: each upload's tab is told its verdict will not come.
    void ConnectionLost();
    int Owed() const { return int(m_uploads.size()); }

private:
    struct Upload {
        quint64 id = 0;
        quint64 tab = 0;     // the tab uploaded from
        QString text;        // the text uploaded
        QString reason;      // the line before "Now programming" / "Now ignoring code"
        QString lastOther;   // the last line that was none of the reply's forms
        int errors = 0;      // error lines read
        // "Now programming"/"Now ignoring code" came; before it no verdict or
        // error line can be this upload's.
        bool started = false;
        // "Verb programmed." came; the server's copy is being read.
        bool confirming = false;
        bool closed = false; // confirming: a later upload's lines have begun
        QString verdict;
    };

    Upload* Find(quint64 id);
    const Upload* Find(quint64 id) const;
    void Finish(quint64 id);
    bool ReadVerdict(Upload& upload, const QString& line);

    CompileEffects& m_fx;
    Host& m_host;
    std::deque<Upload> m_uploads; // in the order they went
};

#pragma once
// The server's answer to a saved local edit that is not a verb
// ("@set-note-text", "@@sendmail"...): its line reader's prompt first, then
// the one line that answers ("Set text of Memo (#98).", "Error: ...").
// Answers are owed in the order the edits went up.
#include <QString>
#include <deque>

#include "Conversation.h"

// What an answer makes happen outside it.
class SavedEditEffects {
public:
    virtual ~SavedEditEffects();
    // The server's answer to the text saved from the tab named tab.
    virtual void EditAnswered(quint64 tab, const QString& answer) = 0;
};

class SavedEditAnswer : public OwedReader {
public:
    // What an answer asks of the router.
    class Host {
    public:
        virtual ~Host();
        // The reply owed under id is complete, or will not come.
        virtual void Answered(quint64 id) = 0;
    };

    SavedEditAnswer(SavedEditEffects& effects, Host& host);

    // The text from the tab named tab went up; its answer is owed under id.
    void Uploaded(quint64 id, quint64 tab);
    // The answer line ends the wait but is left to the resting reader too
    // (an answer may be a traceback).
    bool Read(quint64 id, const QString& line) override;
    // The connection closed: no answer owed will come.
    void ConnectionLost() { m_owed.clear(); }
    int Owed() const { return int(m_owed.size()); }

private:
    struct Saved {
        quint64 id = 0;
        quint64 tab = 0;
    };

    SavedEditEffects& m_fx;
    Host& m_host;
    std::deque<Saved> m_owed;
};

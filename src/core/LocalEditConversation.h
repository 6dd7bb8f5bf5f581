#pragma once
// LambdaCore's local edit (LocalEditReader): a header, the text, its ".".
// Any player can print such a header, and what follows it would vanish into
// a tab, or F5 would send it with the user's rights; so an edit is read only
// as the answer to an editor command the user typed, one edit per command,
// soon after it. The text's lines are held back while it comes; an edit that
// never ends gives them back as the text they are, for the readers too.
#include <QString>
#include <QStringList>
#include <deque>

#include "LocalEdit.h"

class LineControl;

// What a local edit makes happen outside it.
class LocalEditEffects {
public:
    virtual ~LocalEditEffects();
    virtual void AddDebug(const QString& line) = 0;
    // A line of the program's own in the terminal, where the eye is.
    virtual void Notice(const QString& text) = 0;
    // A text the server sent for editing.
    virtual void OpenLocalEdit(const LocalEdit& edit) = 0;
    // Lines held back for a local edit that never ended: shown as the text they are.
    virtual void ShowReleasedLines(const QStringList& lines) = 0;
};

class LocalEditConversation {
public:
    // An edit is the answer to a command of the user's that starts the
    // server's editor, if it comes this soon after the command left.
    static constexpr int kAnswerSeconds = 30;
    // The server sends an edit's text in one task, at once: a text that stops
    // this long without its "." (or takes longer than the second bound) is no edit.
    static constexpr int kQuietSeconds = 5;
    static constexpr int kMaxSeconds = 30;

    LocalEditConversation(LineControl& lines, LocalEditEffects& effects);

    // Whether command starts LambdaCore's editor (and so may be answered with an edit).
    static bool StartsServerEditor(const QString& command);

    // A line received at now: true when it was the edit's.
    bool Read(const QString& line, qint64 now);
    bool Reading() const { return m_reader.Reading(); }
    // The user sent a command of their own at now.
    void UserCommand(qint64 now, const QString& text);
    // An edit that has stopped is no edit: the lines it held after its header,
    // to be read again as ordinary lines (empty when none was released).
    QStringList Tick(qint64 now, qint64 quietSince);
    void ConnectionOpened() { m_expected.clear(); }
    // A text cut off by the drop opens as far as it came, marked incomplete.
    void ConnectionLost();
    // Edits the user's commands may still be answered with.
    int Expected() const { return int(m_expected.size()); }

private:
    QStringList Release(const QString& why);

    LineControl& m_lines;
    LocalEditEffects& m_fx;
    LocalEditReader m_reader;
    std::deque<qint64> m_expected; // when each editor command of the user's left
    qint64 m_startedAt = 0;         // the header of the edit being read
    QStringList m_held;             // its lines so far, header first
    qint64 m_unaskedNoticeAt = 0;
};

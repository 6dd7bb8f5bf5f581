/*
 * Records the tab each uploaded edit came from under its reply id. On the first real answer line,
 * it drops that record, tells the host the reply is done, and hands the tab and line to the
 * effects.
 */
#include "SavedEditAnswer.h"

#include "LocalEdit.h"

SavedEditEffects::~SavedEditEffects() = default;
SavedEditAnswer::Host::~Host() = default;

SavedEditAnswer::SavedEditAnswer(SavedEditEffects& effects, Host& host)
    : m_fx(effects)
    , m_host(host)
{
}

void SavedEditAnswer::Uploaded(quint64 id, quint64 tab)
{
    m_owed.push_back({id, tab});
}

bool SavedEditAnswer::Read(quint64 id, const QString& line)
{
    // "[Type lines of input; ...]" first, then the one line that answers.
    if (LocalEditing::IsInputPrompt(line) || line.isEmpty())
        return false;
    // An id that Uploaded never recorded still ends the wait, and its answer is reported with tab
    // 0.
    quint64 tab = 0;
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        if (it->id == id) {
            tab = it->tab;
            m_owed.erase(it);
            break;
        }
    }
    m_host.Answered(id);
    m_fx.EditAnswered(tab, line);
    return false;
}

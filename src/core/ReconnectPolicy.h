#pragma once
// When to try the connection again after it dropped: after 1, 2, 4 ... and
// then every 60 seconds, until a connection opens or the user stops it. Only
// drops the user did not cause count: "@quit", clearing Connect, another
// server chosen, or another login taking the player over end the attempts.
#include <QString>
#include <QtGlobal>

class ReconnectPolicy {
public:
    static constexpr int kFirstDelaySeconds = 1;
    static constexpr int kMaxDelaySeconds = 60;

    void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }

    // The user (or the server at the user's word) ends the session: the drop
    // that follows is not one to mend.
    void Intended();
    // Whether the next drop is one of those.
    bool EndIntended() const { return m_intended; }

    // An open connection closed. Returns the seconds until the next attempt,
    // or -1 when none is to be made.
    int Dropped(qint64 now);
    // An attempt could not connect; the next waits twice as long (up to the cap).
    int AttemptFailed(qint64 now);
    // A connection opened: the next drop starts again at the first delay.
    void Connected();
    // No more attempts (Connect cleared, the settings changed, the window closes).
    void Stop();

    // An attempt is due now: true once, and it is then under way.
    bool TakeDue(qint64 now);
    bool Waiting() const { return m_nextAt >= 0; }
    bool Attempting() const { return m_attempting; }
    int Attempts() const { return m_attempts; }
    qint64 NextAt() const { return m_nextAt; }

private:
    int schedule(qint64 now);

    bool m_enabled = false;
    bool m_intended = false;
    bool m_attempting = false; // an attempt of ours is connecting
    int m_delay = kFirstDelaySeconds;
    int m_attempts = 0;
    qint64 m_nextAt = -1;
};

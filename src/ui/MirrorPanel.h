#pragma once
// The mirror of a whole MOO in the window: the Tools menu (Mirror This MOO,
// Mirror After Connecting, Search All Verbs, Go to Definition, Find
// References), the crawl's progress with its Cancel, and one pane of results
// for searches and references, docked at the bottom of the window. The crawl
// talks to the server as a conversation of the router's (its replies never
// reach the terminal); what it mirrors goes into the server's verb history,
// which the searches read.
#include <QDockWidget>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

#include "Conversation.h"
#include "MirrorConversation.h"
#include "MirrorReferences.h"
#include "MirrorSearch.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmTarnwickMain;

class TMirrorPanel : public QDockWidget, private MirrorCrawlEffects, private TokenConversation {
    Q_OBJECT
public:
    // sendLine: an evaluation of the program's own straight to the server
    // (false without a connection).
    TMirrorPanel(TfrmTarnwickMain* window, std::function<bool(const QString&)> sendLine);
    ~TMirrorPanel() override;

    // The Tools menu, for the window's menu bar.
    QMenu* Menu() const { return m_menu; }

    // ---- the user's actions ----
    void MirrorThisMoo();
    void CancelCrawl();
    void ShowSearch();
    void RunSearch();
    void GoToDefinition();
    void FindReferences();
    // A result row's verb, at its line (a verb's row: its first hit).
    void OpenResult(QTreeWidgetItem* item);
    void ListUnreadable();

    const MirrorConversation& Crawl() const { return m_crawl; }
    // Where a crawl under way is kept for the next run: beside the history's folder.
    QString StatePath() const;

private:
    void BuildWidgets();
    void BuildActions();
    // The crawl strip: what is done and left, or how the last crawl ended.
    void ShowProgress();
    void SaveState(bool now);
    void RestoreSaved();
    // The mirror the searches read: the last crawl's, or the history's.
    bool EnsureMirror();
    bool EnsureCorpus();
    void StopSearch();
    void ClearResults(const QString& heading);
    void AddHits(quint64 generation, const QList<MirrorHit>& hits);
    void SearchDone(quint64 generation, const QString& error);
    void Say(const QString& text);
    QString ServerKey() const;
    std::optional<qint64> ObjectOf(const QString& text) const;

    // MirrorCrawlEffects
    bool MayAsk() const override;
    bool SendLine(const QString& line) override;
    void CrawlProgressed() override;
    void CrawlEnded() override;

    // TokenConversation: the router's, forwarded to the crawl
    bool Owns(const QString& token) const override;
    void ReadReply(const QString& token, const QString& line) override;
    void Tick(qint64 now) override;
    void ConnectionLost() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    TfrmTarnwickMain* m_window;
    std::function<bool(const QString&)> m_sendLine;
    MirrorConversation m_crawl;

    QMenu* m_menu = nullptr;
    QAction* m_mirrorAction = nullptr;
    QAction* m_onConnectAction = nullptr;
    QAction* m_searchAction = nullptr;
    QAction* m_definitionAction = nullptr;
    QAction* m_referencesAction = nullptr;

    QWidget* m_crawlStrip = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_crawlLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_unreadableButton = nullptr;
    QLineEdit* m_query = nullptr;
    QComboBox* m_mode = nullptr;
    QCheckBox* m_case = nullptr;
    QLineEdit* m_within = nullptr;
    QLabel* m_resultsLabel = nullptr;
    QTreeWidget* m_results = nullptr;

    std::shared_ptr<const MirrorImage> m_image;
    std::shared_ptr<const MirrorCorpus> m_corpus;
    std::unique_ptr<MirrorSearch::Task> m_task;
    quint64 m_generation = 0;
    int m_hitCount = 0;
    QList<MirrorUnreadable> m_unreadable;
    QString m_ended; // how the last crawl ended, in words

    QString m_statePath;      // the crawl under way is saved here
    qint64 m_lastSave = 0;
    bool m_dirty = false;
    bool m_restoreTried = false;
    bool m_wasConnected = false;
    bool m_crawlOnLogin = false;
};

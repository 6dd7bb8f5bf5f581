/*
 * Dock panel that mirrors a MOO's readable verbs into the local history and searches that mirror.
 * The window drives m_crawl through Tick, ReadReply and ConnectionLost; the crawl reports back
 * through CrawlProgressed and CrawlEnded. A crawl in progress is saved to a ".crawl" file under
 * the server's history folder so RestoreSaved can resume it. A text search runs as a
 * MirrorSearch::Task on another thread, and its batches are posted back tagged with m_generation
 * so a stopped search's results are dropped. Find References runs on this thread through the same
 * AddHits. The Tools menu actions and Enter in the panel's fields lead into these paths.
 */
#include "MirrorPanel.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Application.h"
#include "Clock.h"
#include "IniFile.h"
#include "SafeWrite.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "VerbHistory.h"
#include "VerbNames.h"
#include "tarnwickmain.h"

namespace {

// Settings section that holds FirstObject, LastObject, ReplyBudget and CrawlOnConnect.
const QString kSection = QStringLiteral("Mirror");

// What a result row keeps.
enum Role {
    // These roles are set on both group rows and line rows, and OpenResult reads the object, verb
    // and line from either.
    kObjectRole = Qt::UserRole,  // qint64
    kVerbRole,                   // the verb as the fetch finds it: all its names
    kLineRole,                   // int, from 1 (0: the verb's first line)
    kRangesRole,                 // QVariantList of QPoint{start, length} in the row's text
};

// The most rows a search shows: past it the search stops and says so.
constexpr int kMostHits = 20000;
// A crawl under way is written to its file at most this often.
constexpr qint64 kSaveEveryMs = 10000;

// A row of results with its matches painted over a highlight.
class HitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // When a row has ranges, the style draws its background and selection with the text removed.
    // The text is then laid out separately, with each range in bold black on yellow. Rows without
    // ranges, such as group rows, are painted normally.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariantList ranges = index.data(kRangesRole).toList();
        if (ranges.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        // The text area is narrowed by 3 pixels on each side.
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget).adjusted(3, 0, -3, 0);

        QTextLayout layout(text, opt.font);
        QList<QTextLayout::FormatRange> formats;
        for (const QVariant& r : ranges) {
            // In each QPoint, x is the start and y the length, counted in the row's displayed
            // text.
            const QPoint p = r.toPoint();
            QTextLayout::FormatRange f;
            f.start = p.x();
            f.length = p.y();
            f.format.setBackground(QColor(255, 230, 110));
            f.format.setForeground(Qt::black);
            f.format.setFontWeight(QFont::Bold);
            formats << f;
        }
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6); // one line, cut by the clip
        layout.endLayout();
        painter->save();
        painter->setClipRect(area);
        // The pen follows the selection state; the ranges set their own black foreground.
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        // Centres the single line vertically in the area.
        const qreal y = area.top() + (area.height() - line.height()) / 2;
        layout.draw(painter, QPointF(area.left(), y));
        painter->restore();
    }
};

// Writes object n as "#n", for example 5 as "#5".
QString ObjectText(qint64 n)
{
    return QLatin1Char('#') + QString::number(n);
}

// "@program #98:said" → 98.
std::optional<qint64> HeaderObject(const QString& header)
{
    // Only a literal object number matches. "@program $thing:look" gives nullopt.
    static const QRegularExpression re(QStringLiteral("^@program\\s+#(-?\\d+):"));
    const QRegularExpressionMatch m = re.match(header);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

// Characters that make up a name for Find References: letters, digits and "_".
bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Return or keypad Enter with no modifier. The keypad flag itself is ignored, so Shift+Enter does
// not count.
bool IsEnter(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

// The crawl gets a function that asks the window's router for a token. The panel starts hidden and
// joins the router; the destructor leaves it.
TMirrorPanel::TMirrorPanel(TfrmTarnwickMain* window, std::function<bool(const QString&)> sendLine)
    : QDockWidget(QStringLiteral("Mirror"), window)
    , m_window(window)
    , m_sendLine(std::move(sendLine))
    , m_crawl(*this, [window] { return window->Router().Token(); })
{
    setObjectName(QStringLiteral("dockMirror"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    BuildWidgets();
    BuildActions();
    hide();
    m_window->Router().Join(this);
}

TMirrorPanel::~TMirrorPanel()
{
    // The search is stopped first so no worker posts into a panel being destroyed. SaveState(true)
    // writes a running crawl now, whatever the save interval.
    StopSearch();
    TApplication::Guard([this] { SaveState(true); });
    m_window->Router().Leave(this);
}

void TMirrorPanel::BuildWidgets()
{
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(3);

    m_crawlStrip = new QWidget(body);
    auto* strip = new QHBoxLayout(m_crawlStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_crawlStrip);
    m_progress->setObjectName(QStringLiteral("prgMirror"));
    m_progress->setFormat(QStringLiteral("%v of %m objects"));
    m_progress->setMinimumWidth(180);
    m_progress->setMaximumWidth(260);
    m_crawlLabel = new QLabel(m_crawlStrip);
    m_crawlLabel->setObjectName(QStringLiteral("lblMirrorCrawl"));
    m_crawlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_crawlStrip);
    m_cancel->setObjectName(QStringLiteral("btnMirrorCancel"));
    m_cancel->setAutoDefault(false);
    // Shown only after a crawl has ended with unreadable verbs; ShowProgress decides.
    m_unreadableButton = new QPushButton(QStringLiteral("List Unreadable"), m_crawlStrip);
    m_unreadableButton->setObjectName(QStringLiteral("btnMirrorUnreadable"));
    m_unreadableButton->setAutoDefault(false);
    m_unreadableButton->setVisible(false);
    strip->addWidget(m_progress);
    strip->addWidget(m_crawlLabel, 1);
    strip->addWidget(m_unreadableButton);
    strip->addWidget(m_cancel);
    m_crawlStrip->setVisible(false);
    layout->addWidget(m_crawlStrip);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("Search:"), body));
    m_query = new QLineEdit(body);
    m_query->setObjectName(QStringLiteral("edMirrorSearch"));
    m_query->setPlaceholderText(QStringLiteral("text in every verb of the mirror; Enter searches"));
    searchRow->addWidget(m_query, 3);
    m_mode = new QComboBox(body);
    m_mode->setObjectName(QStringLiteral("cbMirrorMode"));
    m_mode->addItems({QStringLiteral("Plain text"), QStringLiteral("Whole word"), QStringLiteral("Regular expression")});
    searchRow->addWidget(m_mode);
    m_case = new QCheckBox(QStringLiteral("Match case"), body);
    m_case->setObjectName(QStringLiteral("ckMirrorCase"));
    searchRow->addWidget(m_case);
    searchRow->addWidget(new QLabel(QStringLiteral("Within:"), body));
    m_within = new QLineEdit(body);
    m_within->setObjectName(QStringLiteral("edMirrorWithin"));
    m_within->setPlaceholderText(QStringLiteral("#obj or $name and descendants"));
    searchRow->addWidget(m_within, 1);
    layout->addLayout(searchRow);

    m_resultsLabel = new QLabel(body);
    m_resultsLabel->setObjectName(QStringLiteral("lblMirrorResults"));
    layout->addWidget(m_resultsLabel);
    m_results = new QTreeWidget(body);
    m_results->setObjectName(QStringLiteral("tvMirrorResults"));
    m_results->setHeaderHidden(true);
    m_results->setUniformRowHeights(true);
    m_results->setItemDelegate(new HitDelegate(m_results));
    m_results->setFont(QFont(QStringLiteral("Courier New"), 10));
    m_results->setTextElideMode(Qt::ElideNone);
    m_results->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_results->header()->setStretchLastSection(false);
    m_results->setMinimumHeight(100);
    layout->addWidget(m_results, 1);
    setWidget(body);

    // Enter in these three widgets is handled in eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(m_query), static_cast<QWidget*>(m_within),
                       static_cast<QWidget*>(m_results)})
        w->installEventFilter(this);
    // Every handler here runs inside TApplication::Guard.
    connect(m_cancel, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { CancelCrawl(); }); });
    connect(m_unreadableButton, &QPushButton::clicked, this,
            [this] { TApplication::Guard([this] { ListUnreadable(); }); });
    connect(m_results, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        TApplication::Guard([this, item] { OpenResult(item); });
    });
}

void TMirrorPanel::BuildActions()
{
    // The actions belong to the window and are added to it, so with WindowShortcut their keys work
    // anywhere in the window, even while the panel is hidden.
    auto make = [this](const char* name, const QString& caption, const QKeySequence& key) {
        auto* a = new QAction(caption, m_window);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        m_window->addAction(a); // its key works anywhere in the window
        return a;
    };
    m_mirrorAction = make("mirrorAction", QStringLiteral("&Mirror This MOO"), {});
    m_mirrorAction->setStatusTip(QStringLiteral("Read every verb the player may read into the local history"));
    m_onConnectAction = make("mirrorOnConnectAction", QStringLiteral("Mirror &After Connecting"), {});
    m_onConnectAction->setCheckable(true);
    // Ctrl+Shift+F is Find Verb's.
    m_searchAction = make("searchVerbsAction", QStringLiteral("&Search All Verbs"),
                          QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    m_definitionAction = make("goToDefinitionAction", QStringLiteral("Go to &Definition"), QKeySequence(Qt::Key_F12));
    m_referencesAction = make("findReferencesAction", QStringLiteral("Find &References"),
                              QKeySequence(Qt::SHIFT | Qt::Key_F12));

    m_menu = new QMenu(QStringLiteral("T&ools"), m_window);
    m_menu->setObjectName(QStringLiteral("toolsMenu"));
    m_menu->addActions({m_mirrorAction, m_onConnectAction});
    m_menu->addSeparator();
    m_menu->addActions({m_searchAction, m_definitionAction, m_referencesAction});
    // Each time the menu opens, the check mark is read again from the settings, and Mirror is
    // disabled while a crawl runs.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        const IniFile* ini = m_window->Settings();
        m_onConnectAction->setChecked(ini && ini->ReadString(kSection, QStringLiteral("CrawlOnConnect"), {}) == u"1");
        m_mirrorAction->setEnabled(!m_crawl.Running());
    });

    // guard turns a callable into a slot that runs it under TApplication::Guard.
    auto guard = [](auto f) { return [f] { TApplication::Guard(f); }; };
    connect(m_mirrorAction, &QAction::triggered, this, guard([this] { MirrorThisMoo(); }));
    connect(m_onConnectAction, &QAction::triggered, this, [this](bool on) {
        // The [&] capture holds on by reference, which is enough because Guard runs the lambda
        // within this slot.
        TApplication::Guard([&] {
            if (IniFile* ini = m_window->Settings())
                ini->WriteString(kSection, QStringLiteral("CrawlOnConnect"), on ? QStringLiteral("1") : QStringLiteral("0"));
        });
    });
    connect(m_searchAction, &QAction::triggered, this, guard([this] { ShowSearch(); }));
    connect(m_definitionAction, &QAction::triggered, this, guard([this] { GoToDefinition(); }));
    connect(m_referencesAction, &QAction::triggered, this, guard([this] { FindReferences(); }));
}

// ---------------------------------------------------------------- the crawl

QString TMirrorPanel::ServerKey() const
{
    // The Connection/Server setting, or "no server" when it is unset or there are no settings, so
    // the state path always has a name.
    const IniFile* ini = m_window->Settings();
    const QString server = ini ? ini->ReadString(QStringLiteral("Connection"), QStringLiteral("Server"), {}) : QString();
    return server.isEmpty() ? QStringLiteral("no server") : server;
}

QString TMirrorPanel::StatePath() const
{
    // One crawl file per server: the server's history folder name plus ".crawl".
    return VerbHistory::DirFor(ServerKey()) + QStringLiteral(".crawl");
}

void TMirrorPanel::MirrorThisMoo()
{
    // While a crawl runs, asking again only shows the panel.
    if (m_crawl.Running()) {
        show();
        return;
    }
    if (!m_window->IsConnected()) {
        Say(QStringLiteral("Not connected: the mirror is read from the server."));
        return;
    }
    QString error;
    // The mirror kept so far is handed to the crawl; when it cannot be read, the debug log notes
    // that every verb is read again.
    MirrorImage known = m_window->History()->ReadMirror(&error);
    if (!error.isEmpty())
        m_window->AddDebug(QStringLiteral("The mirror so far could not be read; every verb is read again: ") + error);
    MirrorCrawlOptions options;
    // A part of a big MOO, or smaller replies for a slow link.
    const IniFile* ini = m_window->Settings();
    bool ok = false;
    // Without settings no crawl starts, even after the mirror has been read.
    if (!ini)
        return;
    // Each option overrides the crawl's default only when its setting parses as a number; empty or
    // other text leaves the default.
    const qint64 first = ini->ReadString(kSection, QStringLiteral("FirstObject"), {}).toLongLong(&ok);
    if (ok)
        options.first = first;
    const qint64 last = ini->ReadString(kSection, QStringLiteral("LastObject"), {}).toLongLong(&ok);
    if (ok)
        options.last = last;
    const int budget = ini->ReadString(kSection, QStringLiteral("ReplyBudget"), {}).toInt(&ok);
    if (ok)
        options.replyBudget = budget;
    m_statePath = StatePath();
    m_unreadable.clear();
    m_ended.clear();
    // Marked unsaved so the first SaveState after the start writes the file.
    m_dirty = true;
    show();
    m_crawl.Start(std::move(known), options);
    ShowProgress();
}

void TMirrorPanel::CancelCrawl()
{
    m_crawl.Cancel();
}

bool TMirrorPanel::MayAsk() const
{
    // Not inside a dump's recording, and not while something waits for a
    // quiet server (New Verb's fetch): the crawl would keep it talking.
    return m_window->IsConnected() && !m_window->Router().Capturing() && !m_window->Stream().HasDeferred();
}

bool TMirrorPanel::SendLine(const QString& line)
{
    return m_sendLine(line);
}

// The new state is written by a later ReadReply or Tick, at most once per kSaveEveryMs.
void TMirrorPanel::CrawlProgressed()
{
    m_dirty = true;
    ShowProgress();
}

void TMirrorPanel::CrawlEnded()
{
    // Crawl() is null when no crawl has been started.
    const MirrorCrawl* crawl = m_crawl.Crawl();
    if (!crawl)
        return;
    const MirrorCrawlProgress p = crawl->Progress();
    switch (crawl->state()) {
    case MirrorCrawl::State::Done: {
        m_unreadable = crawl->Unreadable();
        // The finished image is shared as const with the history and with later searches. m_corpus
        // is reset so the next search rebuilds it from the new image.
        auto image = std::make_shared<const MirrorImage>(m_crawl.Crawl()->TakeImage());
        m_window->History()->RecordMirror(image, m_window->PlayerName(), QDateTime::currentSecsSinceEpoch());
        m_image = image;
        m_corpus.reset();
        QStringList named;
        for (const MirrorUnreadable& u : m_unreadable) {
            // At most 10 verbs are named: with 13 unreadable, the list is 10 names then "and 3
            // more".
            if (named.size() == 10) {
                named << QStringLiteral("and %1 more").arg(m_unreadable.size() - 10);
                break;
            }
            // A verb whose names are unreadable is given by its index, as in "#5:(2)".
            named << ObjectText(u.object) + QLatin1Char(':')
                    + (u.names.isEmpty() ? QStringLiteral("(%1)").arg(u.index) : u.names);
        }
        m_ended = QStringLiteral("Mirrored %1 objects, %2 verbs (%3 read, %4 unchanged)")
                      .arg(image->objects.size())
                      .arg(p.verbsSeen)
                      .arg(p.verbsFetched)
                      .arg(p.verbsUnchanged);
        if (!m_unreadable.isEmpty())
            m_ended += QStringLiteral("; %1 not readable: %2").arg(m_unreadable.size()).arg(named.join(QStringLiteral(", ")));
        break;
    }
    case MirrorCrawl::State::Cancelled:
        m_ended = QStringLiteral("Mirror cancelled after %1 of %2 objects; the mirror kept is the last one finished.")
                      .arg(p.objectsDone)
                      .arg(p.objectsTotal);
        break;
    case MirrorCrawl::State::Failed:
        m_ended = QStringLiteral("Mirror stopped: %1").arg(crawl->Error());
        break;
    // A running crawl has not ended, so nothing is reported.
    case MirrorCrawl::State::Running:
        return;
    }
    // The summary goes to the terminal pane as well, if a child named "terminal" exists.
    if (auto* terminal = m_window->findChild<TerminalPane*>(QStringLiteral("terminal")))
        terminal->AppendNotice(m_ended);
    // Nothing is left to go on with.
    if (!m_statePath.isEmpty())
        QFile::remove(m_statePath);
    // The crawl's file is gone, so there is nothing left to save.
    m_dirty = false;
    ShowProgress();
}

void TMirrorPanel::ShowProgress()
{
    const MirrorCrawl* crawl = m_crawl.Crawl();
    // The strip stays hidden until a crawl exists. Once it ends, only the label with m_ended
    // remains, plus the unreadable button when there are unreadable verbs.
    m_crawlStrip->setVisible(crawl != nullptr);
    if (!crawl)
        return;
    const MirrorCrawlProgress p = crawl->Progress();
    const bool running = m_crawl.Running();
    m_cancel->setVisible(running);
    m_progress->setVisible(running);
    m_unreadableButton->setVisible(!running && !m_unreadable.isEmpty());
    if (!running) {
        m_crawlLabel->setText(m_ended);
        return;
    }
    // The maximum is at least 1, because a QProgressBar with minimum and maximum both 0 shows a
    // busy indicator.
    m_progress->setMaximum(int(std::max<qint64>(1, p.objectsTotal)));
    m_progress->setValue(int(p.objectsDone));
    // A total of 0 means the object count is not known yet.
    if (p.objectsTotal == 0) {
        m_crawlLabel->setText(m_window->IsConnected() ? QStringLiteral("Mirroring: asking the server how many objects")
                                                      : QStringLiteral("Mirroring: paused until connected"));
        return;
    }
    QString text = QStringLiteral("Mirroring: %1 objects done, %2 left; %3 verbs seen, %4 read, %5 not readable")
                       .arg(p.objectsDone)
                       .arg(p.objectsTotal - p.objectsDone)
                       .arg(p.verbsSeen)
                       .arg(p.verbsFetched)
                       .arg(p.verbsUnreadable);
    if (!m_window->IsConnected())
        text += QStringLiteral(" (paused until connected)");
    m_crawlLabel->setText(text);
}

void TMirrorPanel::SaveState(bool now)
{
    // Writes only while a crawl runs, has a state path and has changes not yet saved.
    if (!m_crawl.Running() || m_statePath.isEmpty() || !m_dirty)
        return;
    const qint64 at = Clock::Now();
    // Unless now is set, saves are spaced out: a save at 5000 ms followed by a call at 12000 ms is
    // skipped, since 7000 is less than 10000.
    if (!now && at - m_lastSave < kSaveEveryMs)
        return;
    m_lastSave = at;
    QString error;
    // The file is written user-only (0600). On failure m_dirty stays set and m_lastSave has
    // already moved, so the next try comes after the next interval.
    if (!SafeWrite::MakeUserFolder(QFileInfo(m_statePath).absolutePath(), &error)
        || !SafeWrite::WriteFile(m_statePath, m_crawl.SaveState(), 0600, &error)) {
        m_window->AddDebug(QStringLiteral("The mirror's crawl was not saved: ") + error);
        return;
    }
    m_dirty = false;
}

void TMirrorPanel::RestoreSaved()
{
    // Set first, so a missing or unreadable file is tried only once, not on every Tick.
    m_restoreTried = true;
    const QString path = StatePath();
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray state = f.readAll();
    f.close();
    QString error;
    MirrorImage known = m_window->History()->ReadMirror(&error);
    // The path is set before Resume so that a resumed crawl saves back to the same file.
    m_statePath = path;
    if (!m_crawl.Resume(state, std::move(known), &error)) {
        m_window->AddDebug(QStringLiteral("The mirror's saved crawl could not be read (%1): it starts again when asked.")
                               .arg(error));
        // Saved state that cannot be resumed is deleted, so it is not read again.
        QFile::remove(path);
        return;
    }
    show();
    ShowProgress();
}

bool TMirrorPanel::Owns(const QString& token) const
{
    return m_crawl.Owns(token);
}

void TMirrorPanel::ReadReply(const QString& token, const QString& line)
{
    m_crawl.ReadReply(token, line);
    SaveState(false);
}

void TMirrorPanel::Tick(qint64 now)
{
    // Waits for the settings because StatePath depends on the Connection/Server setting.
    if (!m_restoreTried && m_window->Settings())
        RestoreSaved();
    const bool connected = m_window->IsConnected();
    // Decided once, at the change from disconnected to connected.
    if (connected && !m_wasConnected) {
        const IniFile* ini = m_window->Settings();
        // Only with a login in the settings: otherwise the crawl would ask before the user logged in.
        m_crawlOnLogin = ini && ini->ReadString(kSection, QStringLiteral("CrawlOnConnect"), {}) == u"1"
                      && !m_window->PlayerName().isEmpty();
    }
    // Redraws the label so it gains or loses "paused until connected".
    if (m_wasConnected != connected && m_crawl.Running())
        ShowProgress();
    m_wasConnected = connected;
    // The flag is cleared before starting, so at most one crawl starts per connection. Until
    // MayAsk allows it, the flag waits; ConnectionLost clears it.
    if (connected && m_crawlOnLogin && !m_crawl.Running() && MayAsk()) {
        m_crawlOnLogin = false;
        MirrorThisMoo();
    }
    // The crawl ticks on every call; the throttled save follows.
    m_crawl.Tick(now);
    SaveState(false);
}

void TMirrorPanel::ConnectionLost()
{
    m_crawl.ConnectionLost();
    // A crawl-after-login that has not started yet is dropped with the connection.
    m_crawlOnLogin = false;
    ShowProgress();
}

// ---------------------------------------------------------------- search

void TMirrorPanel::Say(const QString& text)
{
    // Shows the panel so the message is seen.
    show();
    m_resultsLabel->setText(text);
}

bool TMirrorPanel::EnsureMirror()
{
    // The image is cached; CrawlEnded replaces it after each finished crawl.
    if (m_image)
        return true;
    QString error;
    auto image = std::make_shared<const MirrorImage>(m_window->History()->ReadMirror(&error));
    if (!error.isEmpty()) {
        Say(QStringLiteral("The mirror could not be read: ") + error);
        return false;
    }
    // An empty mirror is not cached, so the next call reads the history again.
    if (image->objects.isEmpty()) {
        Say(QStringLiteral("No mirror of this MOO yet: Tools > Mirror This MOO makes one."));
        return false;
    }
    m_image = image;
    return true;
}

bool TMirrorPanel::EnsureCorpus()
{
    if (!EnsureMirror())
        return false;
    // The corpus is built once per image; CrawlEnded resets it.
    if (!m_corpus)
        m_corpus = MirrorCorpus::Build(*m_image);
    return true;
}

void TMirrorPanel::ShowSearch()
{
    show();
    raise();
    // A word selected in a code tab is what the user most likely looks for.
    if (TSynEdit* ed = m_window->CurrentEditor(); ed && ed->hasFocus()) {
        // Only a selection within one line is used; 0x2029 is the paragraph separator Qt puts in
        // selected text.
        const QString selected = ed->SelText();
        if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n')) && !selected.contains(QChar(0x2029)))
            m_query->setText(selected);
    }
    m_query->setFocus(Qt::ShortcutFocusReason);
    m_query->selectAll();
}

std::optional<qint64> TMirrorPanel::ObjectOf(const QString& text) const
{
    const QString t = text.trimmed();
    // "#N" gives N. "$name" gives what #0's mirrored ObjectValue yields for the name, when the
    // mirror has #0. Any other text gives nullopt.
    static const QRegularExpression number(QStringLiteral("^#(-?\\d+)$"));
    if (const QRegularExpressionMatch m = number.match(t); m.hasMatch())
        return m.captured(1).toLongLong();
    if (t.startsWith(QLatin1Char('$')) && m_image) {
        const auto system = m_image->objects.constFind(0);
        if (system != m_image->objects.constEnd())
            return system->ObjectValue(t.mid(1));
    }
    return std::nullopt;
}

void TMirrorPanel::StopSearch()
{
    // The generation goes up first, so batches the old task has already queued are dropped by
    // AddHits and SearchDone.
    ++m_generation;
    m_task.reset(); // cancels and waits
}

void TMirrorPanel::ClearResults(const QString& heading)
{
    StopSearch();
    m_results->clear();
    m_hitCount = 0;
    m_resultsLabel->setText(heading);
}

void TMirrorPanel::RunSearch()
{
    MirrorSearchQuery query;
    query.text = m_query->text();
    // The mode index follows the combo's order: plain text, whole word, regular expression.
    query.mode = MirrorSearchQuery::Mode(m_mode->currentIndex());
    query.caseSensitive = m_case->isChecked();
    // Old results are cleared on every run; an empty query just leaves the list empty.
    ClearResults({});
    if (query.text.isEmpty())
        return;
    if (!EnsureCorpus())
        return;
    // Within is optional, but text that names no object stops the search with a message.
    if (!m_within->text().trimmed().isEmpty()) {
        const std::optional<qint64> within = ObjectOf(m_within->text());
        if (!within) {
            Say(QStringLiteral("\"%1\" is no object of the mirror (#number or $name).").arg(m_within->text().trimmed()));
            return;
        }
        query.within = *within;
    }
    if (const QString problem = MirrorSearch::Problem(query); !problem.isEmpty()) {
        Say(problem);
        return;
    }
    m_resultsLabel->setText(QStringLiteral("Searching..."));
    // Every callback of this task carries this generation.
    const quint64 generation = m_generation;
    QPointer<TMirrorPanel> self(this);
    // post queues f to run on the panel's thread under Guard, and does nothing once the QPointer
    // is null because the panel is gone.
    auto post = [self](std::function<void()> f) {
        if (self)
            QMetaObject::invokeMethod(self.data(), [f = std::move(f)] { TApplication::Guard(f); }, Qt::QueuedConnection);
    };
    // Both run on the search's thread: the rows are made on the window's.
    auto sink = [this, post, generation](const QList<MirrorHit>& hits) {
        post([this, generation, hits] { AddHits(generation, hits); });
        // The sink always asks for more; the kMostHits limit is applied on the GUI thread, in
        // AddHits, by cancelling the task.
        return true;
    };
    auto done = [this, post, generation](const QString& error) {
        post([this, generation, error] { SearchDone(generation, error); });
    };
    m_task = std::make_unique<MirrorSearch::Task>(m_corpus, query, sink, done);
}

void TMirrorPanel::AddHits(quint64 generation, const QList<MirrorHit>& hits)
{
    if (generation != m_generation)
        return;
    // Past the limit, the task is cancelled and any further batches are dropped.
    if (m_hitCount >= kMostHits) {
        if (m_task)
            m_task->Cancel();
        return;
    }
    // Painting is held off while a whole batch of rows is added.
    m_results->setUpdatesEnabled(false);
    for (const MirrorHit& hit : hits) {
        if (m_hitCount >= kMostHits)
            break;
        const QString reference = ObjectText(hit.object) + QLatin1Char(':') + hit.verb;
        // Hits come in the mirror's order: a verb's lines follow one another.
        QTreeWidgetItem* group = m_results->topLevelItemCount() > 0
            ? m_results->topLevelItem(m_results->topLevelItemCount() - 1)
            : nullptr;
        // The group is the last top-level row. A new group starts when the object, the verb's
        // names or the verb index (kept in Qt::UserRole + 10) differ.
        if (!group || group->data(0, kObjectRole).toLongLong() != hit.object
            || group->data(0, kVerbRole).toString() != (hit.names.isEmpty() ? hit.verb : hit.names)
            || group->data(0, Qt::UserRole + 10).toInt() != hit.verbIndex) {
            group = new QTreeWidgetItem(m_results);
            group->setData(0, kObjectRole, hit.object);
            group->setData(0, kVerbRole, hit.names.isEmpty() ? hit.verb : hit.names);
            group->setData(0, Qt::UserRole + 10, hit.verbIndex);
            group->setData(0, kLineRole, hit.line);
            group->setText(0, reference);
            group->setExpanded(true);
        }
        const QString prefix = reference + QStringLiteral(" line %1: ").arg(hit.line);
        // The line's indentation would push the match out of sight.
        qsizetype indent = 0;
        // Example: for "    x = 1" the indent is 4, so the row shows "x = 1" after the prefix.
        while (indent < hit.text.size() && (hit.text.at(indent) == u' ' || hit.text.at(indent) == u'\t'))
            ++indent;
        auto* row = new QTreeWidgetItem(group);
        row->setText(0, prefix + hit.text.mid(indent));
        row->setData(0, kObjectRole, hit.object);
        row->setData(0, kVerbRole, group->data(0, kVerbRole));
        row->setData(0, kLineRole, hit.line);
        QVariantList ranges;
        for (const auto& [start, length] : hit.ranges) {
            // Ranges are shifted past the prefix and cut at the indentation. A match at start 2,
            // length 4, with indent 4 becomes length 2 at prefix.size(), the first shown
            // character.
            const int shown = length - std::max(0, int(indent) - start);
            if (shown > 0)
                ranges << QPoint(int(prefix.size() - indent) + std::max(start, int(indent)), shown);
        }
        row->setData(0, kRangesRole, ranges);
        ++m_hitCount;
        // The group label counts its line rows, as in "#5:look  (3)".
        group->setText(0, QStringLiteral("%1  (%2)").arg(reference).arg(group->childCount()));
    }
    m_results->setUpdatesEnabled(true);
    // The first result is made current once, so Enter opens it straight away.
    if (!m_results->currentItem() && m_results->topLevelItemCount() > 0) {
        QTreeWidgetItem* first = m_results->topLevelItem(0);
        m_results->setCurrentItem(first->childCount() > 0 ? first->child(0) : first);
    }
    m_resultsLabel->setText(QStringLiteral("Searching... %1 lines in %2 verbs so far")
                                .arg(m_hitCount)
                                .arg(m_results->topLevelItemCount()));
}

void TMirrorPanel::SearchDone(quint64 generation, const QString& error)
{
    if (generation != m_generation)
        return;
    if (!error.isEmpty()) {
        m_resultsLabel->setText(error);
        return;
    }
    QString text = QStringLiteral("%1 lines in %2 verbs").arg(m_hitCount).arg(m_results->topLevelItemCount());
    // At the limit, the label says that only the first kMostHits lines are listed.
    if (m_hitCount >= kMostHits)
        text += QStringLiteral(" (the first %1 only)").arg(kMostHits);
    m_resultsLabel->setText(text + QStringLiteral(" for \"%1\" - Enter or a double-click opens the verb at that line")
                                       .arg(m_query->text()));
}

void TMirrorPanel::OpenResult(QTreeWidgetItem* item)
{
    // Rows without an object, such as ListUnreadable's, open nothing.
    if (!item || !item->data(0, kObjectRole).isValid())
        return;
    const qint64 object = item->data(0, kObjectRole).toLongLong();
    const QString verb = item->data(0, kVerbRole).toString();
    const int line = item->data(0, kLineRole).toInt();
    if (verb.isEmpty())
        return;
    // The open tab, or the server's copy: never the mirror's, which may be older.
    m_window->FindVerb(ObjectText(object), verb, line);
}

void TMirrorPanel::ListUnreadable()
{
    ClearResults(QStringLiteral("%1 verbs the player may not read").arg(m_unreadable.size()));
    show();
    for (const MirrorUnreadable& u : m_unreadable) {
        auto* row = new QTreeWidgetItem(m_results);
        row->setText(0, QStringLiteral("%1:%2  (verb %3) %4")
                            .arg(ObjectText(u.object),
                                 u.names.isEmpty() ? QStringLiteral("(name not readable)") : u.names)
                            .arg(u.index)
                            .arg(u.error));
    }
}

// ---------------------------------------------------------------- references

void TMirrorPanel::GoToDefinition()
{
    TSynEdit* ed = m_window->CurrentEditor();
    if (!ed) {
        Say(QStringLiteral("Go to Definition: put the caret on a verb call in a code tab."));
        return;
    }
    // The caret is counted from 1; Line and CallAt take zero-based positions.
    const int y = ed->CaretY() - 1;
    const std::optional<MirrorCall> call = MirrorReferences::CallAt(ed->Line(y), ed->CaretX() - 1);
    if (!call) {
        Say(QStringLiteral("Go to Definition: no verb call (obj:verb(, this:verb(, $name:verb() at the caret."));
        return;
    }
    if (!EnsureMirror())
        return;
    // The tab's own object, from a "#N" header, for calls on this; otherwise -1.
    const qint64 self = HeaderObject(ed->Line(0)).value_or(-1);
    const MirrorDefinition def = MirrorReferences::Define(*m_image, *call, self);
    if (!def.found()) {
        Say(QStringLiteral("Go to Definition of :%1: %2").arg(call->verb, def.why));
        return;
    }
    // The label is set only when the panel is already shown, so a found definition does not pop
    // the panel open.
    if (!isHidden())
        m_resultsLabel->setText(QStringLiteral(":%1 is defined on %2 as \"%3\"%4")
                                    .arg(call->verb, ObjectText(def.object), def.names,
                                         def.certain ? QString() : QStringLiteral(" (as far as the mirror can tell)")));
    m_window->FindVerb(ObjectText(def.object), def.names.isEmpty() ? def.verb : def.names, 0);
}

void TMirrorPanel::FindReferences()
{
    TSynEdit* ed = m_window->CurrentEditor();
    if (!ed) {
        Say(QStringLiteral("Find References: put the caret on a verb or property name in a code tab."));
        return;
    }
    const int y = ed->CaretY() - 1;
    const QString line = ed->Line(y);
    const int x = ed->CaretX() - 1;
    QString verb;
    QString property;
    bool system = false;
    if (const std::optional<MirrorCall> call = MirrorReferences::CallAt(line, x)) {
        verb = call->verb;
    } else if (y == 0) {
        // The header: the verb of the tab itself, by every one of its names.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // On the header line, the verb is the text after the first colon, up to " (", trimmed,
        // with enclosing quotes removed: "@program #5:look" gives "look". It is then replaced by
        // the full names of the object's mirrored verb that has it among its names.
        verb = colon < 0 ? QString() : line.mid(colon + 1).section(QStringLiteral(" ("), 0, 0).trimmed();
        if (verb.startsWith(QLatin1Char('"')) && verb.endsWith(QLatin1Char('"')) && verb.size() >= 2)
            verb = verb.mid(1, verb.size() - 2);
        if (EnsureMirror()) {
            const std::optional<qint64> object = HeaderObject(line);
            const auto o = object ? m_image->objects.constFind(*object) : m_image->objects.constEnd();
            if (o != m_image->objects.constEnd())
                for (const MirrorVerb& v : o->verbs)
                    if (VerbNames::Split(v.names).contains(verb))
                        verb = v.names;
        }
    } else {
        // Elsewhere, the word around the caret is taken, and the character before it decides what
        // it is: "." a property, "$" a property of #0, ":" a verb. For "x.name", with the caret in
        // name, the property is "name".
        int start = std::min<int>(x, int(line.size()));
        while (start > 0 && IsWordChar(line.at(start - 1)))
            --start;
        int end = start;
        while (end < line.size() && IsWordChar(line.at(end)))
            ++end;
        const QString word = line.mid(start, end - start);
        const QChar before = start > 0 ? line.at(start - 1) : QChar();
        if (!word.isEmpty() && before == u'.') {
            property = word;
        } else if (!word.isEmpty() && before == u'$') {
            property = word;
            system = true;
        } else if (!word.isEmpty() && before == u':') {
            verb = word;
        }
    }
    if (verb.isEmpty() && property.isEmpty()) {
        Say(QStringLiteral("Find References: no verb call (:verb() or property (.name, $name) at the caret."));
        return;
    }
    if (!EnsureCorpus())
        return;
    // References are found on this thread. CallSites and PropertyUses call the sink directly, and
    // the sink returns false once kMostHits rows are listed.
    ClearResults({});
    show();
    // Nothing raises the generation during this synchronous run, so AddHits accepts every batch.
    const quint64 generation = m_generation;
    auto sink = [this, generation](const QList<MirrorHit>& hits) {
        AddHits(generation, hits);
        return m_hitCount < kMostHits;
    };
    if (!verb.isEmpty())
        MirrorReferences::CallSites(*m_corpus, verb, sink);
    else
        MirrorReferences::PropertyUses(*m_corpus, property, system, sink);
    const QString what = !verb.isEmpty() ? QStringLiteral("calls of :%1").arg(verb)
                         : system          ? QStringLiteral("uses of $%1").arg(property)
                                           : QStringLiteral("uses of .%1").arg(property);
    m_resultsLabel->setText(QStringLiteral("%1 %2 in %3 verbs of the mirror - Enter or a double-click opens one")
                                .arg(m_hitCount)
                                .arg(what)
                                .arg(m_results->topLevelItemCount()));
    // Focus moves to the results, so Enter opens the current one.
    m_results->setFocus(Qt::ShortcutFocusReason);
}

// ---------------------------------------------------------------- keys

bool TMirrorPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the results opens the current row; in the query or within field it runs the search.
    // Either way the event is consumed.
    if (event->type() == QEvent::KeyPress && IsEnter(static_cast<QKeyEvent*>(event))) {
        // Enter is used here: it never reaches the window, which would press Send.
        if (watched == m_results)
            TApplication::Guard([this] { OpenResult(m_results->currentItem()); });
        else
            TApplication::Guard([this] { RunSearch(); });
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

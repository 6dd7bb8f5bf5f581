/*
 * Dialog listing the kept versions of a verb, one row per version in the order given, with time,
 * kind, line count and author. Selecting a row redraws the diff from that version to the tab's
 * code, which tabCode fetches again for each selection. Restore, from the button or by activating
 * a row, emits the selected version's code and closes the dialog with accept; Close rejects. The
 * dialog deletes itself once closed.
 */
#include "HistoryView.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DiffView.h"

namespace {

// Each line gets a trailing newline, so the last line compares like the rest. {"a","b"} gives
// "a\nb\n"; an empty list gives an empty string, not a lone newline.
QString Joined(const QStringList& code)
{
    return code.isEmpty() ? QString() : code.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

QString THistoryView::KindName(HistoryKind kind)
{
    // The switch has no default, so a value not listed here gives an empty name.
    switch (kind) {
    case HistoryKind::Fetched: return QStringLiteral("fetched");
    case HistoryKind::Programmed: return QStringLiteral("programmed");
    case HistoryKind::Dumped: return QStringLiteral("dumped");
    }
    return {};
}

THistoryView::THistoryView(QWidget* parent, const QString& reference, const QList<HistoryVersion>& versions,
                           std::function<QStringList()> tabCode)
    : QDialog(parent)
    , m_versions(versions)
    , m_tabCode(std::move(tabCode))
{
    setObjectName(QStringLiteral("historyView"));
    setWindowTitle(QStringLiteral("History of ") + reference);
    setAttribute(Qt::WA_DeleteOnClose);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Kind"), QStringLiteral("Lines"),
                             QStringLiteral("Author")});
    // Row i shows m_versions[i]. Restore and ShowSelected look versions up by row index, so the
    // rows must not be sorted or reordered.
    for (const HistoryVersion& v : std::as_const(m_versions)) {
        auto* item = new QTreeWidgetItem(m_list);
        // time is read as seconds since the epoch and shown in local time.
        item->setText(0, QDateTime::fromSecsSinceEpoch(v.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(1, KindName(v.kind));
        item->setText(2, QString::number(v.code.size()));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(3, v.author);
    }
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_diff = new TDiffView(this);
    m_diff->setObjectName(QStringLiteral("historyDiff"));

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_list);
    split->addWidget(m_diff);
    // The diff gets twice the stretch of the list.
    split->setStretchFactor(1, 2);

    auto* buttons = new QDialogButtonBox(this);
    m_restore = buttons->addButton(QStringLiteral("&Restore"), QDialogButtonBox::ActionRole);
    m_restore->setObjectName(QStringLiteral("historyRestore"));
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        // The index is -1 with no current item, and the check below returns then.
        const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
        if (row < 0 || row >= m_versions.size())
            return;
        emit Restore(m_versions.at(row).code);
        accept();
    });
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });
    // Activating a row, by double-click or Enter, acts as pressing Restore.
    connect(m_list, &QTreeWidget::itemActivated, m_restore, &QPushButton::click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(buttons);
    resize(760, 600);

    // Making row 0 current fires currentItemChanged, which shows its diff at once.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    m_list->setFocus();
}

void THistoryView::ShowSelected()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    // Restore is enabled only while some row is current.
    m_restore->setEnabled(row >= 0);
    if (row < 0 || row >= m_versions.size()) {
        m_diff->clear();
        return;
    }
    // From the version to the tab: what restoring it would undo.
    m_diff->SetDiff(GitText::Diff(Joined(m_versions.at(row).code), Joined(m_tabCode ? m_tabCode() : QStringList()),
                                  QStringLiteral("version"), QStringLiteral("tab")),
                    QStringLiteral("The tab holds this version."));
}

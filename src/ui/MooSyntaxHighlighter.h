#pragma once
// Paints a QTextDocument with a shared line scanner. Every document has its own
// adapter; all adapters drive the one scanner, and the block state carries the
// scanner's range from one line to the next.
#include <QHash>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include "SynHighlighterBase.h"

class MooSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    MooSyntaxHighlighter(QTextDocument* doc, TSynCustomHighlighter* syn);
    ~MooSyntaxHighlighter() override;

    TSynCustomHighlighter* Scanner() const { return m_syn; }
    // Lines highlighted so far: shows that an edit re-highlights only the lines it touches.
    qint64 HighlightedBlocks() const { return m_highlighted; }

    // The editor format for an attribute: its colours where set, its font styles.
    static QTextCharFormat FormatFor(const TSynHighlighterAttributes& attribute);

protected:
    void highlightBlock(const QString& text) override;

private:
    const QTextCharFormat& cachedFormat(TSynHighlighterAttributes* attribute);
    void dropFormatCache();
    void onHighlightChanged();

    QPointer<TSynCustomHighlighter> m_syn;
    QHash<const TSynHighlighterAttributes*, QTextCharFormat> m_formats;
    bool m_rehighlightQueued = false;
    qint64 m_highlighted = 0;
};

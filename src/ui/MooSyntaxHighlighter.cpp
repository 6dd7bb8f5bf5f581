#include "MooSyntaxHighlighter.h"

#include <QColor>
#include <climits>
#include <QFont>
#include <QTextBlock>

namespace {

// Line scans in progress on any adapter. The adapters share one scanner, so a
// repaint request that arrives in the middle of a scan (a token attribute
// handler changing an attribute) must wait until that scan has finished.
int s_scanDepth = 0;

struct ScanGuard {
    ScanGuard() { ++s_scanDepth; }
    ~ScanGuard() { --s_scanDepth; }
    ScanGuard(const ScanGuard&) = delete;
    ScanGuard& operator=(const ScanGuard&) = delete;
};

} // namespace

MooSyntaxHighlighter::MooSyntaxHighlighter(QTextDocument* doc, TSynCustomHighlighter* syn)
    : QSyntaxHighlighter(doc), m_syn(syn)
{
    if (syn)
        connect(syn, &TSynCustomHighlighter::HighlightChanged, this, &MooSyntaxHighlighter::onHighlightChanged);
}

MooSyntaxHighlighter::~MooSyntaxHighlighter() = default;

QTextCharFormat MooSyntaxHighlighter::FormatFor(const TSynHighlighterAttributes& attribute)
{
    QTextCharFormat format;
    const TColor fg = attribute.Foreground();
    if (fg.isSet)
        format.setForeground(QColor(fg.r, fg.g, fg.b));
    const TColor bg = attribute.Background();
    if (bg.isSet)
        format.setBackground(QColor(bg.r, bg.g, bg.b));
    const TFontStyles style = attribute.Style();
    if (style.Contains(fsBold))
        format.setFontWeight(QFont::Bold);
    if (style.Contains(fsItalic))
        format.setFontItalic(true);
    if (style.Contains(fsUnderline))
        format.setFontUnderline(true);
    if (style.Contains(fsStrikeOut))
        format.setFontStrikeOut(true);
    return format;
}

void MooSyntaxHighlighter::highlightBlock(const QString& text)
{
    ++m_highlighted;
    if (!m_syn)
        return;
    TSynCustomHighlighter& syn = *m_syn;
    ScanGuard guard;

    const int previous = previousBlockState();
    if (previous < 0)
        syn.ResetRange();
    else
        syn.SetRange(previous);

    syn.SetLine(text, currentBlock().blockNumber());
    while (!syn.GetEol()) {
        if (TSynHighlighterAttributes* attribute = syn.GetTokenAttribute()) {
            const int start = syn.GetTokenPos();
            const int end = qMin(syn.GetRun(), int(text.size()));
            if (end > start)
                setFormat(start, end - start, cachedFormat(attribute));
        }
        syn.Next();
    }
    const qintptr range = syn.GetRange();
    // -1 is the "no state" value of a block; keep carried ranges non-negative.
    setCurrentBlockState(range >= 0 && range <= INT_MAX ? int(range) : -1);
}

const QTextCharFormat& MooSyntaxHighlighter::cachedFormat(TSynHighlighterAttributes* attribute)
{
    auto it = m_formats.constFind(attribute);
    if (it == m_formats.constEnd()) {
        // Unregistered attributes do not make the scanner signal; watch every
        // cached one so a changed colour is never painted stale.
        connect(attribute, &TSynHighlighterAttributes::Changed, this, &MooSyntaxHighlighter::dropFormatCache,
                Qt::UniqueConnection);
        connect(attribute, &QObject::destroyed, this, &MooSyntaxHighlighter::dropFormatCache, Qt::UniqueConnection);
        it = m_formats.insert(attribute, FormatFor(*attribute));
    }
    return *it;
}

void MooSyntaxHighlighter::dropFormatCache()
{
    m_formats.clear();
}

void MooSyntaxHighlighter::onHighlightChanged()
{
    dropFormatCache();
    if (s_scanDepth == 0) {
        rehighlight();
        return;
    }
    if (m_rehighlightQueued)
        return;
    m_rehighlightQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rehighlightQueued = false;
            rehighlight();
        },
        Qt::QueuedConnection);
}

/*
 * Shows patch text in a read-only, unwrapped, fixed-width editor whose highlighter colours each
 * line by its first characters. SetDiff strips git's leading header lines and shows the rest, or a
 * fallback text when nothing is left.
 */
#include "DiffView.h"

#include <QFontDatabase>
#include <QSyntaxHighlighter>

namespace {

class DiffHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    // The checks run in order: the "+++" and "---" file heads must be tested before the single '+'
    // and '-', or they would be coloured as added or removed lines.
    void highlightBlock(const QString& text) override
    {
        QTextCharFormat f;
        if (text.startsWith(QLatin1String("+++")) || text.startsWith(QLatin1String("---"))
            || text.startsWith(QLatin1String("diff "))) {
            f.setFontWeight(QFont::Bold);
        } else if (text.startsWith(QLatin1Char('+'))) {
            f.setForeground(QColor(0x10, 0x6b, 0x21));
            f.setBackground(QColor(0xe6, 0xff, 0xec));
        } else if (text.startsWith(QLatin1Char('-'))) {
            f.setForeground(QColor(0xa3, 0x15, 0x15));
            f.setBackground(QColor(0xff, 0xeb, 0xe9));
        } else if (text.startsWith(QLatin1String("@@"))) {
            f.setForeground(QColor(0x57, 0x60, 0x6a));
        } else {
            // Context lines keep the default format.
            return;
        }
        setFormat(0, int(text.size()), f);
    }
};

} // namespace

TDiffView::TDiffView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The highlighter is parented to the document, which owns it.
    new DiffHighlighter(document());
}

void TDiffView::SetDiff(const QString& patch, const QString& whenEqual)
{
    // Git's own head lines (the command and the blob ids) say nothing to a reader of a verb.
    QStringList lines = patch.split(QLatin1Char('\n'));
    // Only leading header lines are removed. The loop stops at the first line of any other kind,
    // so later file heads remain.
    while (!lines.isEmpty()
           && (lines.first().startsWith(QLatin1String("diff --git ")) || lines.first().startsWith(QLatin1String("index "))))
        lines.removeFirst();
    const QString shown = lines.join(QLatin1Char('\n'));
    // Whitespace-only text counts as empty, but non-empty text is shown untrimmed.
    setPlainText(shown.trimmed().isEmpty() ? whenEqual : shown);
}

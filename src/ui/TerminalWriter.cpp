#include "TerminalWriter.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

TerminalWriter::TerminalWriter(QPlainTextEdit* p, QObject* parent)
    : QObject(parent)
    , pane(p)
{
    frame.setSingleShot(true);
    frame.setInterval(33);
    connect(&frame, &QTimer::timeout, this, &TerminalWriter::WriteNow);
    // Showing or hiding a pane beside the terminal changes its height and its
    // scroll range; a pane that showed its end keeps showing it.
    QScrollBar* bar = pane->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followEnd = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, &TerminalWriter::RangeChanged);
}

void TerminalWriter::RangeChanged()
{
    QScrollBar* bar = pane->verticalScrollBar();
    if (followEnd && bar->value() != bar->maximum())
        bar->setValue(bar->maximum());
}

quint64 TerminalWriter::KeyOf(const OutputStyle& style)
{
    return (quint64(style.myfontcolor & 0xFFFFFF) << 32) | (quint64(style.mycolor & 0xFFFFFF) << 4) |
           quint64(style.myfontStyle & 0xF);
}

QTextCharFormat TerminalWriter::FormatFor(const OutputStyle& style)
{
    QTextCharFormat f;
    f.setForeground(QColor::fromRgb(style.myfontcolor));
    f.setFontWeight(style.myfontStyle & fsBold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(style.myfontStyle & fsItalic);
    f.setFontUnderline(style.myfontStyle & fsUnderline);
    f.setFontStrikeOut(style.myfontStyle & fsStrikeOut);
    f.setFontFamilies({QStringLiteral("Courier")});
    f.setBackground(QColor::fromRgb(style.mycolor));
    return f;
}

QTextCharFormat TerminalWriter::NoticeFormat()
{
    QTextCharFormat f;
    f.setForeground(QColor(0x80, 0x80, 0x80));
    f.setFontItalic(true);
    f.setFontFamilies({QStringLiteral("Courier")});
    f.setBackground(Qt::black);
    return f;
}

void TerminalWriter::Append(const QString& pending, const OutputStyle& style)
{
    QString text = pending;
    // A CR LF cut by an escape or a piece boundary is still one line break.
    if (endedWithCR && text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    if (text.isEmpty())
        return;
    endedWithCR = text.endsWith(QLatin1Char('\r'));
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    const quint64 key = KeyOf(style);
    if (!runs.isEmpty() && runs.last().key == key) {
        QueueRun(std::move(text), key, runs.last().format);
        return;
    }
    // Few styles ever occur, so their formats are built once and shared.
    auto it = formats.constFind(key);
    if (it == formats.constEnd())
        it = formats.insert(key, FormatFor(style));
    QueueRun(std::move(text), key, *it);
}

void TerminalWriter::AppendNotice(const QString& notice)
{
    // No style key has all bits set: the notice never merges with server text.
    constexpr quint64 kNoticeKey = ~quint64(0);
    QString text = notice;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!atLineStart)
        text.prepend(QLatin1Char('\n'));
    text.append(QLatin1Char('\n'));
    static const QTextCharFormat format = NoticeFormat();
    QueueRun(std::move(text), kNoticeKey, format);
}

void TerminalWriter::QueueRun(QString text, quint64 key, const QTextCharFormat& format)
{
    atLineStart = text.endsWith(QLatin1Char('\n'));
    // Lines are grouped into paragraphs of kLinesPerBlock, joined by line
    // separators: the document then stores a run of lines as one fragment
    // instead of a fragment and a block per line, which more than doubles the
    // throughput. toPlainText() and copying still give one line per line.
    for (QChar& ch : text) {
        if (ch != QLatin1Char('\n'))
            continue;
        if (++linesInBlock < kLinesPerBlock) {
            ch = QChar::LineSeparator;
        } else {
            linesInBlock = 0;
        }
    }
    if (!runs.isEmpty() && runs.last().key == key)
        runs.last().text += text;
    else
        runs.append({text, key, format});
    if (!frame.isActive())
        frame.start();
}

void TerminalWriter::WriteNow()
{
    frame.stop();
    if (!runs.isEmpty()) {
        QTextCursor c(pane->document());
        c.movePosition(QTextCursor::End);
        c.beginEditBlock();
        for (const Run& r : std::as_const(runs))
            c.insertText(r.text, r.format);
        c.endEditBlock();
        runs.clear();
    }
    // The newest text in view, whatever the user had selected or scrolled to.
    pane->moveCursor(QTextCursor::End);
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    followEnd = true;
}

QString TerminalWriter::LineAt(const QTextCursor& cursor)
{
    const QString text = cursor.block().text();
    const int pos = cursor.positionInBlock();
    const qsizetype start = pos > 0 ? text.lastIndexOf(QChar::LineSeparator, pos - 1) + 1 : 0;
    qsizetype end = text.indexOf(QChar::LineSeparator, pos);
    if (end < 0)
        end = text.size();
    return text.mid(start, end - start);
}

#pragma once
// Appends server text to the terminal pane in its colours. Text is queued as
// styled runs and written to the pane at most once a frame: laying out,
// scrolling and painting per received piece would cost more than the text.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>

#include "OutputStyle.h"

class QPlainTextEdit;

class TerminalWriter : public QObject {
    Q_OBJECT
public:
    explicit TerminalWriter(QPlainTextEdit* pane, QObject* parent = nullptr);

    // Queues text in the given style; its CR, LF and CR LF become line breaks.
    void Append(const QString& text, const OutputStyle& style);
    // Queues a note of the program's own on a line of its own, in grey italic:
    // a look no server text can have (the server's colours are the eight of
    // the colour table). It never reaches the decoder, the examiner or a dump.
    void AppendNotice(const QString& text);
    // Writes what is queued, drops any selection and shows the newest text.
    void WriteNow();
    bool HasPending() const { return !runs.isEmpty(); }

    // The line of the pane that holds the cursor. The pane's lines end at
    // paragraph breaks and at line separators (several lines share a block).
    static QString LineAt(const QTextCursor& cursor);

    // The pane's format for a style: colour, font style, the Courier face, background.
    static QTextCharFormat FormatFor(const OutputStyle& style);
    static QTextCharFormat NoticeFormat();

private:
    struct Run {
        QString text;
        quint64 key;
        QTextCharFormat format;
    };
    static quint64 KeyOf(const OutputStyle& style);
    void QueueRun(QString text, quint64 key, const QTextCharFormat& format);
    void RangeChanged();

    QPlainTextEdit* pane;
    QList<Run> runs;
    QHash<quint64, QTextCharFormat> formats;
    QTimer frame;
    bool endedWithCR = false;
    bool atLineStart = true;  // what is queued or written ends with a line break
    bool followEnd = true;    // the pane shows its end; it keeps it when its size changes
    static constexpr int kLinesPerBlock = 32;
    int linesInBlock = 0;
};

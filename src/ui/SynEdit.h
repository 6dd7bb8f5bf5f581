#pragma once
// The code editor of the editor tabs: a QPlainTextEdit with a line-number
// gutter counting from 0, a modified flag owned by the program, caret and
// selection in line/column and character-offset terms, and plain-text search.
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class TSynEdit;

// The line-number strip left of the text.
class TSynGutter : public QWidget
{
    Q_OBJECT
public:
    explicit TSynGutter(TSynEdit* editor);
    QSize sizeHint() const override;

    // What the last paint drew, top to bottom: block number and the text shown for it.
    struct Painted
    {
        int block;
        QString text;
    };
    const QVector<Painted>& LastPainted() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TSynEdit* m_editor;
    QVector<Painted> m_painted;
};

class TSynEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TSynEdit(QWidget* parent = nullptr);

    // Gutter
    int GutterFirstNumber() const { return 0; }
    QString GutterText(int blockNumber) const;
    int GutterWidth() const;
    TSynGutter* Gutter() const { return m_gutter; }

    // Text. Lines as handed over by a fetch: a final line break starts no further line.
    void SetLinesText(const QString& text);
    // The whole-text write: a final line break leaves an empty last line.
    void SetTextWhole(const QString& text);
    // The same write as one undoable edit, keeping the undo history: only the
    // span that differs is replaced, so it is highlighted and laid out once.
    // Takes one LF per line break; false, and no edit, when nothing differs.
    bool SetTextUndoable(const QString& text);
    QString Text() const;
    QStringList Lines() const;
    int LineCount() const;
    QString Line(int index) const;

    // Modified flag, set by every character change and by the program.
    bool Modified() const { return m_modified; }
    void SetModified(bool value) { m_modified = value; }

    // The text the tab was fetched or last compiled as: the tab is modified
    // exactly when its text differs from it.
    void SetBase(const QString& text) { m_base = text; }
    const QString& Base() const { return m_base; }
    bool EqualsBase() const;

    // A line shown to the user (a compile error, a traceback's frame): the
    // caret at its start, the line marked in the text and the gutter, nothing
    // selected (the next key must not replace it). -1 for none; an edit ends it.
    void MarkLine(int lno);
    int MarkedLine() const { return m_marked; }

    // Caret, 1-based line and column.
    int CaretY() const;
    int CaretX() const;
    void SetCaretXY(int x, int y);

    // Selection; offsets count characters of Text(), a line break being one.
    int SelStart() const;
    void SetSelStart(int offset);
    int SelLength() const;
    void SetSelLength(int n);
    QString SelText() const;

    void SetWordBreakFunction(std::function<bool(QChar)> isBreak);

    // Offset in Text() of the first occurrence at or after `from`, or with
    // `backwards` of the last one starting before `from`; -1 when none.
    int FindText(const QString& what, int from, bool caseSensitive, bool backwards = false) const;

signals:
    // Every real change of the characters; never for formatting.
    void Changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TSynGutter;
    void paintGutter(QPaintEvent* event, QVector<TSynGutter::Painted>& painted);
    void updateGutterWidth();
    void updateGutter(const QRect& rect, int dy);
    void onContentsChange(int from, int removed, int added);
    void replaceAll(const QString& normalised);
    QString rawAll() const;
    bool regionEquals(int from, int len, const QString& old, int oldFrom) const;
    QString regionText(int from, int len) const;
    int nextWordPos(int pos) const;
    int prevWordPos(int pos) const;

    TSynGutter* m_gutter;
    std::function<bool(QChar)> m_isBreak;
    // Every character of the document as last seen, block separators included,
    // so a format-only notification can be told from a real edit.
    QString m_shadow;
    bool m_modified = false;
    bool m_replacing = false;
    QString m_base;
    int m_marked = -1;
};

#pragma once
// Everything the terminal pane has received: lines of text with their styles,
// and how they wrap into rows of a given number of character cells.
//
// Received text is ISO 8859-1, so each character is kept in one byte; the rare
// character beyond that (a local notice) sits in a side table. Lines are byte
// offsets into one chunked store, styles are runs over those offsets into a
// small table of distinct styles. Row counts are kept per line, summed per
// block of lines, and recomputed lazily when the width changes; the row starts
// of very long lines are cached, so finding row N is fast whatever the text.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <compare>
#include <map>
#include <memory>
#include <vector>

#include "OutputStyle.h"

// A place in the text: a line and a character offset in it (0 .. its length).
struct TermPos {
    qint64 line = 0;
    qint64 col = 0;
    friend auto operator<=>(const TermPos&, const TermPos&) = default;
};

// An append-only array in fixed-size chunks: no copying and no spare half when it grows.
template <class T, int kBits>
class ChunkedArray {
public:
    static constexpr qint64 kChunk = qint64(1) << kBits;
    qint64 size() const { return n; }
    T& operator[](qint64 i) { return chunks[size_t(i >> kBits)][i & (kChunk - 1)]; }
    const T& operator[](qint64 i) const { return chunks[size_t(i >> kBits)][i & (kChunk - 1)]; }
    T& back() { return (*this)[n - 1]; }
    void push_back(const T& v)
    {
        if (size_t(n >> kBits) == chunks.size())
            chunks.push_back(std::make_unique_for_overwrite<T[]>(size_t(kChunk)));
        (*this)[n++] = v;
    }
    void pop_back() { --n; }
    // Room for at least one more element; a pointer to the free part of the last chunk.
    T* Reserve(qint64& room)
    {
        if (size_t(n >> kBits) == chunks.size())
            chunks.push_back(std::make_unique_for_overwrite<T[]>(size_t(kChunk)));
        room = kChunk - (n & (kChunk - 1));
        return &(*this)[n];
    }
    void Commit(qint64 count) { n += count; }
    // The elements from i up to the end of its chunk.
    const T* Span(qint64 i, qint64& len) const
    {
        len = kChunk - (i & (kChunk - 1));
        return &(*this)[i];
    }
    void clear()
    {
        chunks.clear();
        n = 0;
    }
    size_t Bytes() const { return chunks.size() * size_t(kChunk) * sizeof(T) + chunks.capacity() * sizeof(void*); }

private:
    std::vector<std::unique_ptr<T[]>> chunks;
    qint64 n = 0;
};

class TerminalText {
public:
    TerminalText();

    // Appends text in a style. CR, LF and CR LF each end a line; a CR LF cut
    // between two calls is still one line break.
    void Append(QStringView text, const OutputStyle& style);
    // Appends a line of its own that is not part of the received stream (a
    // local notice): it starts a new line unless the last one is empty, its CR
    // and LF become blanks, and a CR LF of the stream cut around it stays one
    // line break.
    void AppendLine(QStringView text, const OutputStyle& style);
    void Clear();

    // Lines. There is always at least one; the last is the one still growing.
    qint64 LineCount() const { return lineStart.size(); }
    qint64 LineLength(qint64 line) const { return LineEnd(line) - lineStart[line]; }
    QString Line(qint64 line) const { return Mid(line, 0, LineLength(line)); }
    QString Mid(qint64 line, qint64 from, qint64 to) const;
    // The text between two places, line breaks as "\n".
    QString Text(TermPos from, TermPos to) const;
    QString PlainText() const { return Text({}, End()); }
    TermPos End() const { return {LineCount() - 1, LineLength(LineCount() - 1)}; }
    // Characters held, line breaks counted as one each.
    qint64 Size() const { return textSize + LineCount() - 1; }
    // The place of offset i of PlainText(); linear in the number of lines.
    TermPos PosAtOffset(qint64 i) const;
    bool LineHasTabs(qint64 line) const { return lineFlags[line] & kHasTab; }

    // Styles. StyleAt gives the style of the character at pos.
    OutputStyle StyleAt(TermPos pos) const;
    // Calls f(from, to, style) for each stretch of one style in [from, to) of a line.
    template <class F>
    void ForEachRun(qint64 line, qint64 from, qint64 to, F f) const;
    const OutputStyle& Style(int index) const { return styles[index]; }

    // Wrapping into rows of `cols` cells. A row breaks after the last blank that
    // fits, or anywhere inside a word longer than a row; blanks at a break hang
    // past the edge. A tab goes to the next multiple of kTabCells in its row.
    static constexpr int kTabCells = 8;
    void SetColumns(int cols);
    int Columns() const { return cols; }
    qint64 RowCount() const;
    qint64 RowsOf(qint64 line) const;
    qint64 FirstRowOf(qint64 line) const;
    // The line holding a row and where in the line that row starts (row clamped).
    struct RowRef {
        qint64 row;   // index among all rows
        qint64 line;
        qint64 sub;   // row within the line
        qint64 start; // first column of the row
        qint64 end;   // first column of the next row, or the line's length
    };
    RowRef Row(qint64 row) const;
    RowRef RowOf(TermPos pos) const;
    RowRef NextRow(const RowRef& r) const;
    // NextRow of the last row gives row == RowCount().
    // The cell where column col of a row begins, and the column of the character
    // covering a cell (the row's end past its last character).
    qint64 CellOf(const RowRef& r, qint64 col) const;
    qint64 ColAtCell(const RowRef& r, qreal cell) const;

    // Bytes held by the store and its indexes.
    size_t MemoryBytes() const;

private:
    enum : quint8 { kHasTab = 1, kHasWide = 2 };
    static constexpr int kBlockBits = 10; // lines per block of the row index: 1024
    static constexpr qint64 kCacheRows = 16; // lines with this many rows keep their row starts

    qint64 LineEnd(qint64 line) const { return line + 1 < LineCount() ? lineStart[line + 1] : textSize; }
    uchar ByteAt(qint64 p) const { return uchar(text[p]); }
    int StyleIndex(const OutputStyle& style);
    qint64 RunAt(qint64 p) const; // index of the run holding byte p
    void BeginLine();
    // Wrapping one line.
    qint64 NextRowStart(qint64 line, qint64 s, qint64 len) const; // -1: s starts the last row
    qint64 LastBlankIn(qint64 from, qint64 to) const;             // global offsets, -1 if none
    qint64 ComputeRows(qint64 line) const;
    void UpdateRows() const;
    const std::vector<qint64>* StartsOf(qint64 line) const;

    ChunkedArray<char, 16> text;          // every line's bytes, back to back
    ChunkedArray<qint64, 12> lineStart;   // offset of each line in `text`
    ChunkedArray<quint8, 12> lineFlags;   // kHasTab, kHasWide
    qint64 textSize = 0;
    std::map<qint64, char16_t> wide;      // characters beyond ISO 8859-1, by offset
    ChunkedArray<qint64, 12> runStart;    // offset where each style run begins
    ChunkedArray<quint16, 12> runStyle;   // its index in `styles`
    QList<OutputStyle> styles;
    QHash<quint64, int> styleIndex;
    bool endedWithCR = false;

    // Row index, brought up to date on demand.
    int cols = 80;
    mutable qint64 validLines = 0;                  // lines [0, validLines) are counted
    mutable ChunkedArray<quint32, 12> rows;         // rows of each counted line
    mutable std::vector<qint64> blockFirstRow;      // rows before each block of lines
    mutable qint64 validRows = 0;                   // rows of the counted lines
    mutable qint64 lastRows = 1;                    // rows of the last line
    mutable bool lastDirty = true;
    mutable QHash<qint64, std::vector<qint64>> starts; // row starts of very long lines
    mutable qint64 memoLine = -1;                   // row starts of the last short line asked for
    mutable std::vector<qint64> memoStarts;
};

template <class F>
void TerminalText::ForEachRun(qint64 line, qint64 from, qint64 to, F f) const
{
    const qint64 base = lineStart[line];
    qint64 p = base + from;
    const qint64 end = base + to;
    if (p >= end)
        return;
    qint64 r = RunAt(p);
    while (p < end) {
        const qint64 next = r + 1 < runStart.size() ? std::min(runStart[r + 1], end) : end;
        f(p - base, next - base, styles[runStyle[r]]);
        p = next;
        ++r;
    }
}

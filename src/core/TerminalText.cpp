/*
 * Holds terminal output as one byte per column in a chunked buffer, with a start offset and flag
 * byte for each line, style runs pointing into a table of distinct styles, and a sparse map for
 * code units above 0xFF, which are stored as '?' in the bytes. Append splits incoming text into
 * lines and treats CR, LF and CR LF as one break, even when a CR LF is split across calls.
 * Wrapping into rows of cols cells is worked out lazily: UpdateRows caches row counts for every
 * line but the last, plus per-block prefix sums, while the last line, which may still grow, is
 * recounted whenever lastDirty is set. Row, RowOf and NextRow map between rows and line positions
 * using StartsOf's row-start columns.
 */
#include "TerminalText.h"

#include <algorithm>
#include <cmath>

namespace {

bool isBlank(uchar c)
{
    return c == ' ' || c == '\t';
}

} // namespace

TerminalText::TerminalText()
{
    // At least one line exists from the start; LineCount() - 1 is the open line that Append writes
    // into.
    BeginLine();
}

void TerminalText::Clear()
{
    text.clear();
    lineStart.clear();
    lineFlags.clear();
    textSize = 0;
    wide.clear();
    runStart.clear();
    runStyle.clear();
    styles.clear();
    styleIndex.clear();
    endedWithCR = false;
    rows.clear();
    validLines = 0;
    blockFirstRow.clear();
    validRows = 0;
    lastDirty = true;
    starts.clear();
    memoLine = -1;
    // Clear ends like the constructor, keeping the invariant that one open line exists.
    BeginLine();
}

void TerminalText::BeginLine()
{
    // The new line starts where the stored text ends; the old last line now counts as finished for
    // UpdateRows, and lastDirty makes the new one count.
    lineStart.push_back(textSize);
    lineFlags.push_back(0);
    lastDirty = true;
}

int TerminalText::StyleIndex(const OutputStyle& style)
{
    const quint64 key = (quint64(style.myfontcolor & 0xFFFFFF) << 32) | (quint64(style.mycolor & 0xFFFFFF) << 4) |
                        quint64(style.myfontStyle & 0xF);
    auto it = styleIndex.constFind(key);
    if (it != styleIndex.constEnd())
        return *it;
    // A handful of styles ever occur; should a flood of distinct ones come, the
    // last slot takes the rest rather than the index overflowing.
    if (styles.size() > 0xFFFE)
        return int(styles.size() - 1);
    styles.append(style);
    styles.last().myfontStyle &= 0xF;
    // With the cap above, the table holds at most 0xFFFF entries, so every index fits the quint16
    // in runStyle.
    return styleIndex[key] = int(styles.size() - 1);
}

void TerminalText::Append(QStringView in, const OutputStyle& style)
{
    const char16_t* p = in.utf16();
    const char16_t* const end = p + in.size();
    // An empty piece changes nothing, not even endedWithCR.
    if (p == end)
        return;
    // A CR LF cut by an escape or a piece boundary is still one line break.
    if (endedWithCR && *p == u'\n')
        ++p;
    // Taken from the whole piece before any parsing, so the next call can drop an LF that
    // completes this CR.
    endedWithCR = end[-1] == u'\r';
    if (p == end)
        return;
    lastDirty = true;
    // The last line is about to grow, so its memoised row starts are dropped; this check comes
    // before any new line is opened.
    if (memoLine == LineCount() - 1)
        memoLine = -1;

    // The style is looked up lazily, so a piece made only of line breaks adds no run, and
    // consecutive pieces in the same style share one run.
    int st = -1;
    while (p < end) {
        if (*p == u'\r' || *p == u'\n') {
            if (*p == u'\r' && p + 1 < end && p[1] == u'\n')
                ++p;
            ++p;
            BeginLine();
            continue;
        }
        if (st < 0) {
            st = StyleIndex(style);
            if (runStart.size() == 0 || runStyle.back() != st) {
                runStart.push_back(textSize);
                runStyle.push_back(quint16(st));
            }
        }
        // Reserve hands out contiguous room in the current chunk; the inner loop fills at most
        // that much, and the outer loop asks again for the next chunk.
        qint64 room = 0;
        char* d = text.Reserve(room);
        qint64 k = 0;
        quint8 flags = 0;
        for (; k < room && p < end; ++k, ++p) {
            const char16_t ch = *p;
            if (ch == u'\r' || ch == u'\n')
                break;
            if (ch > 0xFF) {
                // The real unit is kept under its absolute text offset, and the byte '?' holds its
                // column; Mid puts the real unit back.
                wide[textSize + k] = ch;
                flags |= kHasWide;
                d[k] = '?';
            } else {
                if (ch == u'\t')
                    flags |= kHasTab;
                d[k] = char(ch);
            }
        }
        text.Commit(k);
        textSize += k;
        // The inner loop stops at a line break before BeginLine runs, so these flags belong to the
        // line that was just written.
        lineFlags.back() |= flags;
    }
}

// Starts a fresh line unless the open one is empty and turns CR and LF into spaces, so the text
// fills exactly one line. The stream's endedWithCR is restored afterwards, so a pending CR still
// swallows a following LF.
void TerminalText::AppendLine(QStringView in, const OutputStyle& style)
{
    const bool streamEndedWithCR = endedWithCR;
    if (LineLength(LineCount() - 1) > 0)
        BeginLine();
    QString line = in.toString();
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Append(line, style);
    BeginLine();
    endedWithCR = streamEndedWithCR;
}

// Copies columns [from, to) of one line chunk by chunk, widening each byte to UTF-16, then
// overlays the stored wide units only if the line is flagged as having any.
QString TerminalText::Mid(qint64 line, qint64 from, qint64 to) const
{
    const qint64 base = lineStart[line];
    QString out;
    if (to <= from)
        return out;
    out.resize(to - from);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qint64 p = base + from, end = base + to; p < end;) {
        qint64 n = 0;
        const char* s = text.Span(p, n);
        n = std::min(n, end - p);
        for (qint64 k = 0; k < n; ++k)
            d[k] = uchar(s[k]);
        d += n;
        p += n;
    }
    if (lineFlags[line] & kHasWide) {
        for (auto it = wide.lower_bound(base + from); it != wide.end() && it->first < base + to; ++it)
            out[it->first - base - from] = QChar(it->second);
    }
    return out;
}

QString TerminalText::Text(TermPos from, TermPos to) const
{
    if (to <= from)
        return {};
    if (from.line == to.line)
        return Mid(from.line, from.col, to.col);
    qint64 size = LineLength(from.line) - from.col + to.col;
    for (qint64 l = from.line + 1; l < to.line; ++l)
        size += LineLength(l);
    QString out;
    out.reserve(size + (to.line - from.line));
    out += Mid(from.line, from.col, LineLength(from.line));
    for (qint64 l = from.line + 1; l < to.line; ++l) {
        out += QLatin1Char('\n');
        out += Line(l);
    }
    out += QLatin1Char('\n');
    out += Mid(to.line, 0, to.col);
    return out;
}

TermPos TerminalText::PosAtOffset(qint64 i) const
{
    for (qint64 l = 0; l < LineCount(); ++l) {
        const qint64 len = LineLength(l);
        if (i <= len)
            return {l, std::max<qint64>(i, 0)};
        i -= len + 1;
    }
    return End();
}

qint64 TerminalText::RunAt(qint64 p) const
{
    // Finds the last run starting at or before p; a p before the first run still maps to run 0.
    qint64 lo = 0, hi = runStart.size(); // first run starting after p
    while (lo < hi) {
        const qint64 mid = (lo + hi) / 2;
        if (runStart[mid] <= p)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::max<qint64>(lo - 1, 0);
}

OutputStyle TerminalText::StyleAt(TermPos pos) const
{
    if (runStart.size() == 0)
        return OutputStyle();
    return styles[runStyle[RunAt(lineStart[pos.line] + pos.col)]];
}

// --- Wrapping -------------------------------------------------------------

void TerminalText::SetColumns(int c)
{
    // At least one column, so the wrapping loops always have room to advance; an unchanged width
    // keeps every cache.
    c = std::max(c, 1);
    if (c == cols)
        return;
    cols = c;
    validLines = 0;
    blockFirstRow.clear();
    validRows = 0;
    lastDirty = true;
    starts.clear();
    memoLine = -1;
}

qint64 TerminalText::LastBlankIn(qint64 from, qint64 to) const
{
    while (to > from) {
        // The part of [from, to) in the chunk that holds to - 1.
        qint64 n = 0;
        // Span returns bytes from one chunk only, so the scan goes backward one chunk at a time;
        // the mask requires kChunk to be a power of two.
        const qint64 chunkStart = (to - 1) & ~(decltype(text)::kChunk - 1);
        const qint64 a = std::max(from, chunkStart);
        const char* s = text.Span(a, n);
        for (qint64 k = to - a - 1; k >= 0; --k) {
            if (isBlank(uchar(s[k])))
                return a + k;
        }
        to = a;
    }
    return -1;
}

// Returns the column where the row after the one starting at s begins, or -1 if the rest of the
// line fits. A tab moves x to the next multiple of kTabCells.
qint64 TerminalText::NextRowStart(qint64 line, qint64 s, qint64 len) const
{
    const qint64 base = lineStart[line];
    qint64 e; // the first column that does not fit
    if (!(lineFlags[line] & kHasTab)) {
        if (len - s <= cols)
            return -1;
        e = s + cols;
    } else {
        qint64 x = 0;
        e = s;
        for (; e < len; ++e) {
            const qint64 w = ByteAt(base + e) == '\t' ? kTabCells - x % kTabCells : 1;
            if (x + w > cols)
                break;
            x += w;
        }
        if (e == len)
            return -1;
    }
    // With cols 10 and no tabs, s 0 and len 25, e is 10: if column 10 is blank the next row starts
    // after that blank run; otherwise a blank at column 6 makes it start at 7, and with no blank
    // the row breaks at 10.
    if (isBlank(ByteAt(base + e))) {
        // Blanks at a break hang past the edge; the next row starts after them.
        qint64 n = e;
        while (n < len && isBlank(ByteAt(base + n)))
            ++n;
        return n == len ? -1 : n;
    }
    const qint64 b = LastBlankIn(base + s, base + e);
    if (b >= 0)
        return b - base + 1;
    // s + 1 keeps progress when a single tab wider than cols would otherwise stop e at s.
    return std::max(e, s + 1);
}

qint64 TerminalText::ComputeRows(qint64 line) const
{
    const qint64 len = LineLength(line);
    const bool tabs = lineFlags[line] & kHasTab;
    // Each unit takes at most kTabCells cells, so a tabbed line no longer than cols / kTabCells
    // fits in one row without being measured.
    if (len <= (tabs ? cols / kTabCells : cols))
        return 1;
    // A line that grew resumes from its last row start: earlier starts never
    // depend on what follows them.
    std::vector<qint64> v;
    qint64 s = 0;
    auto it = starts.find(line);
    if (it != starts.end()) {
        v = std::move(it.value());
        starts.erase(it);
        // The last stored start is popped and then pushed again by the loop, which goes on
        // measuring from there.
        s = v.back();
        v.pop_back();
    }
    for (;;) {
        v.push_back(s);
        const qint64 n = NextRowStart(line, s, len);
        if (n < 0)
            break;
        s = n;
    }
    const qint64 count = qint64(v.size());
    // Only lines with at least kCacheRows rows keep their start vector; shorter ones are measured
    // again in StartsOf.
    if (count >= kCacheRows)
        starts.insert(line, std::move(v));
    return count;
}

void TerminalText::UpdateRows() const
{
    const qint64 last = LineCount() - 1;
    // Lines are counted in order up to, but not including, the open last line; a new blockFirstRow
    // entry records the rows before each block of 2^kBlockBits lines.
    while (validLines < last) {
        const qint64 i = validLines;
        if (size_t(i >> kBlockBits) == blockFirstRow.size())
            blockFirstRow.push_back(validRows);
        const qint64 r = ComputeRows(i);
        // After SetColumns or Clear, rows may still hold old entries; these are overwritten
        // instead of pushed.
        if (i < rows.size())
            rows[i] = quint32(r);
        else
            rows.push_back(quint32(r));
        validRows += r;
        ++validLines;
    }
    // The last line may still grow, so it is kept out of validRows and recounted only when marked
    // dirty.
    if (lastDirty) {
        lastRows = ComputeRows(last);
        lastDirty = false;
    }
}

qint64 TerminalText::RowCount() const
{
    UpdateRows();
    return validRows + lastRows;
}

qint64 TerminalText::RowsOf(qint64 line) const
{
    UpdateRows();
    return line == LineCount() - 1 ? lastRows : qint64(rows[line]);
}

qint64 TerminalText::FirstRowOf(qint64 line) const
{
    UpdateRows();
    if (line >= LineCount() - 1)
        return validRows;
    const qint64 b = line >> kBlockBits;
    qint64 r = blockFirstRow[size_t(b)];
    for (qint64 j = b << kBlockBits; j < line; ++j)
        r += rows[j];
    return r;
}

// Gives nullptr for single-row lines. The pointer refers either to the starts cache or to the
// one-line memo, so it lasts only until the next call measures another line or the caches change.
const std::vector<qint64>* TerminalText::StartsOf(qint64 line) const
{
    if (RowsOf(line) == 1)
        return nullptr;
    auto it = starts.constFind(line);
    if (it != starts.constEnd())
        return &*it;
    if (memoLine != line) {
        memoStarts.clear();
        const qint64 len = LineLength(line);
        for (qint64 s = 0; s >= 0; s = NextRowStart(line, s, len))
            memoStarts.push_back(s);
        memoLine = line;
    }
    return &memoStarts;
}

TerminalText::RowRef TerminalText::Row(qint64 row) const
{
    const qint64 total = RowCount();
    row = std::clamp<qint64>(row, 0, total - 1);
    qint64 line, sub;
    // Rows from validRows onward belong to the open last line.
    if (row >= validRows) {
        line = LineCount() - 1;
        sub = row - validRows;
    } else {
        // upper_bound finds the last block starting at or before row; the walk then adds per-line
        // counts until the line holding row is reached.
        const auto b = std::upper_bound(blockFirstRow.begin(), blockFirstRow.end(), row) - blockFirstRow.begin() - 1;
        line = qint64(b) << kBlockBits;
        qint64 r = blockFirstRow[size_t(b)];
        while (r + qint64(rows[line]) <= row)
            r += rows[line++];
        sub = row - r;
    }
    const std::vector<qint64>* v = StartsOf(line);
    const qint64 start = v ? (*v)[size_t(sub)] : 0;
    const qint64 end = v && size_t(sub + 1) < v->size() ? (*v)[size_t(sub + 1)] : LineLength(line);
    return {row, line, sub, start, end};
}

TerminalText::RowRef TerminalText::RowOf(TermPos pos) const
{
    const std::vector<qint64>* v = StartsOf(pos.line);
    qint64 sub = 0;
    // The last start not after col picks the row, so a column that is exactly a row start belongs
    // to the later row.
    if (v)
        sub = qint64(std::upper_bound(v->begin(), v->end(), pos.col) - v->begin()) - 1;
    sub = std::max<qint64>(sub, 0);
    const qint64 start = v ? (*v)[size_t(sub)] : 0;
    const qint64 end = v && size_t(sub + 1) < v->size() ? (*v)[size_t(sub + 1)] : LineLength(pos.line);
    return {FirstRowOf(pos.line) + sub, pos.line, sub, start, end};
}

TerminalText::RowRef TerminalText::NextRow(const RowRef& r) const
{
    if (r.sub + 1 < RowsOf(r.line)) {
        const std::vector<qint64>* v = StartsOf(r.line);
        const qint64 end = size_t(r.sub + 2) < v->size() ? (*v)[size_t(r.sub + 2)] : LineLength(r.line);
        return {r.row + 1, r.line, r.sub + 1, r.end, end};
    }
    if (r.line + 1 >= LineCount())
        return {r.row + 1, LineCount(), 0, 0, 0};
    const qint64 line = r.line + 1;
    const std::vector<qint64>* v = StartsOf(line);
    // For a line with several rows, its second start ends the first row.
    return {r.row + 1, line, 0, 0, v ? (*v)[1] : LineLength(line)};
}

qint64 TerminalText::CellOf(const RowRef& r, qint64 col) const
{
    // Without tabs cells equal columns from the row start; with tabs the expansion restarts at the
    // row start, as in NextRowStart.
    if (!(lineFlags[r.line] & kHasTab))
        return col - r.start;
    const qint64 base = lineStart[r.line];
    qint64 x = 0;
    for (qint64 i = r.start; i < col; ++i)
        x += ByteAt(base + i) == '\t' ? kTabCells - x % kTabCells : 1;
    return x;
}

qint64 TerminalText::ColAtCell(const RowRef& r, qreal cell) const
{
    if (cell < 0)
        return r.start;
    // A cell inside a unit maps to that unit, and cells past the row map to r.end.
    if (!(lineFlags[r.line] & kHasTab))
        return std::min(r.start + qint64(std::floor(cell)), r.end);
    const qint64 base = lineStart[r.line];
    qint64 x = 0;
    for (qint64 i = r.start; i < r.end; ++i) {
        x += ByteAt(base + i) == '\t' ? kTabCells - x % kTabCells : 1;
        if (cell < qreal(x))
            return i;
    }
    return r.end;
}

size_t TerminalText::MemoryBytes() const
{
    // An estimate: the map, hash and starts entries are counted at fixed per-entry sizes next to
    // the real buffer sizes.
    size_t n = text.Bytes() + lineStart.Bytes() + lineFlags.Bytes() + runStart.Bytes() + runStyle.Bytes() +
               rows.Bytes() + blockFirstRow.capacity() * sizeof(qint64) + wide.size() * 48 +
               size_t(styles.capacity()) * sizeof(OutputStyle) + size_t(styleIndex.capacity()) * 24;
    for (const auto& v : starts)
        n += v.capacity() * sizeof(qint64) + 48;
    return n + memoStarts.capacity() * sizeof(qint64);
}

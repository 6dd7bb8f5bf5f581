/*
 * Searches the code of every readable verb in a mirror image. MirrorCorpus::Build lays all that
 * code out as one Latin-1 text with a '\n' after each line and records where each verb and line
 * starts. It also builds a trigram index: for each of 262,144 slots, a varint-coded list of the
 * verbs whose code has that trigram. A search asks Candidates for the verbs holding every trigram
 * it needs, may narrow them to an object and its descendants, then scans those verbs for real
 * matches with a byte search or a regular expression. Matches pass through a Batches, which joins
 * ranges on one line into a MirrorHit and sends hits to the sink in growing batches; Task runs one
 * search on its own thread and can stop it.
 */
#include "MirrorSearch.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Characters by class for the trigram index: letters folded, digits and the
// punctuation MOO code is made of each their own, the rest one class. 64
// classes make 262,144 trigrams, a table small enough to index directly.
constexpr int kClasses = 64;
constexpr int kSlots = kClasses * kClasses * kClasses;
constexpr quint8 kLineBreak = 0xFF; // no trigram spans lines

// A and a share a class, as do tab and space, and the 27 punctuation characters take classes 37 to
// 63, so each class fits six bits. Every other byte, Latin-1 letters included, falls in class 0,
// so the index can only narrow the verbs, never confirm a match.
const std::array<quint8, 256>& ClassTable()
{
    static const std::array<quint8, 256> table = [] {
        std::array<quint8, 256> t{};
        for (int c = 'a'; c <= 'z'; ++c)
            t[size_t(c)] = t[size_t(c - 'a' + 'A')] = quint8(1 + c - 'a');
        for (int c = '0'; c <= '9'; ++c)
            t[size_t(c)] = quint8(27 + c - '0');
        const char* punct = "_:.()\"$#,;=+-*/<>[]{}!&|\\@ ";
        for (int k = 0; punct[k]; ++k)
            t[uchar(punct[k])] = quint8(37 + k);
        t[uchar('\t')] = t[uchar(' ')];
        t[uchar('\n')] = kLineBreak;
        return t;
    }();
    return table;
}

// Letter case folded as the Latin-1 letters fold.
const std::array<uchar, 256>& FoldTable()
{
    // A to Z and Latin-1 0xC0 to 0xDE map 32 up to their lower case; 0xD7, the multiplication
    // sign, stays as it is.
    static const std::array<uchar, 256> table = [] {
        std::array<uchar, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = uchar(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            t[size_t(c)] = uchar(c + 32);
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7)
                t[size_t(c)] = uchar(c + 32);
        return t;
    }();
    return table;
}

bool WordByte(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// key keeps the last three classes in its low 18 bits. For get, classes 7, 5 and 20 give
// (7<<12)|(5<<6)|20 = 29012, and GET gives the same key. A line break resets the count, and by the
// third character after it the older bits have been shifted out, so no trigram spans a break. A
// text shorter than three characters gives none.
template <typename Fn>
void ForEachTrigram(const char* p, qsizetype n, Fn fn)
{
    const auto& cls = ClassTable();
    int run = 0;
    quint32 key = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 c = cls[uchar(p[i])];
        if (c == kLineBreak) {
            run = 0;
            continue;
        }
        key = ((key << 6) | c) & (kSlots - 1);
        if (++run >= 3)
            fn(key);
    }
}

// Seven bits per byte, lowest first, with the top bit set on every byte but the last: 300 is
// written as 0xAC 0x02.
void PutVarint(quint8*& out, quint32 v)
{
    while (v >= 0x80) {
        *out++ = quint8(v | 0x80);
        v >>= 7;
    }
    *out++ = quint8(v);
}

// The number of bytes PutVarint writes for v; Build sizes each list with it before writing, so the
// two must agree.
int VarintSize(quint32 v)
{
    int n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// The verbs of one posting list, in order.
class Postings {
public:
    Postings(const quint8* p, const quint8* end) : m_p(p), m_end(end) {}
    // The first id is stored as it is, and each later one as its gap from the one before minus
    // one: ids 3, 4 and 10 are stored as 3, 0 and 5 and come back strictly ascending. Returns
    // false at the list's end.
    bool Next(quint32& id)
    {
        if (m_p >= m_end)
            return false;
        quint32 v = 0;
        int shift = 0;
        while (m_p < m_end) {
            const quint8 b = *m_p++;
            v |= quint32(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
            shift += 7;
        }
        id = m_first ? v : m_last + 1 + v;
        m_first = false;
        m_last = id;
        return true;
    }

private:
    const quint8* m_p;
    const quint8* m_end;
    quint32 m_last = 0;
    bool m_first = true;
};

} // namespace

// Children are recorded under every parent number, whether or not the parent is in the image, for
// Family. The first pass only counts bytes, lines and verbs, each line as its length plus one for
// its '\n', so the text and tables are allocated once.
std::shared_ptr<const MirrorCorpus> MirrorCorpus::Build(const MirrorImage& image)
{
    auto c = std::make_shared<MirrorCorpus>();
    qsizetype bytes = 0, lines = 0, verbs = 0;
    for (const MirrorObject& o : image.objects) {
        for (const qint64 p : o.parents)
            c->m_children[p].append(o.number);
        for (const MirrorVerb& v : o.verbs) {
            if (!v.readable)
                continue;
            ++verbs;
            lines += v.code.size();
            for (const QString& line : v.code)
                bytes += line.size() + 1;
        }
    }
    // Offsets are 32 bits: a mirror past 4 GB of code keeps its first 4 GB.
    const qsizetype most = std::numeric_limits<quint32>::max();
    bytes = std::min(bytes, most);
    c->m_text.reserve(bytes);
    c->m_lineStarts.reserve(size_t(lines));
    c->m_verbs.reserve(size_t(verbs));
    for (const MirrorObject& o : image.objects) {
        for (const MirrorVerb& v : o.verbs) {
            if (!v.readable)
                continue;
            qsizetype size = 0;
            for (const QString& line : v.code)
                size += line.size() + 1;
            // A verb that would take the text past the 32-bit limit is left out, with the rest of
            // its object's verbs; the verbs of later objects are still tried.
            if (c->m_text.size() + size > most)
                break;
            Verb entry;
            entry.object = o.number;
            entry.index = v.index;
            // offset is where the verb's text starts, and firstLine is its first entry in the line
            // starts. length, set below, covers every line with its '\n', so a verb with no code
            // has length and lineCount 0.
            entry.offset = quint32(c->m_text.size());
            entry.firstLine = quint32(c->m_lineStarts.size());
            entry.lineCount = quint32(v.code.size());
            entry.name = o.FileNameOf(v.index);
            entry.names = v.names;
            for (const QString& line : v.code) {
                c->m_lineStarts.push_back(quint32(c->m_text.size()));
                const qsizetype at = c->m_text.size();
                // toLatin1 gives one byte per character, so the sizes counted in the first pass
                // hold.
                c->m_text += line.toLatin1();
                // A line break inside a line would shift every later line.
                for (qsizetype k = at; k < c->m_text.size(); ++k)
                    if (c->m_text[k] == '\n')
                        c->m_text[k] = ' ';
                c->m_text += '\n';
            }
            entry.length = quint32(c->m_text.size()) - entry.offset;
            c->m_verbs.push_back(std::move(entry));
        }
    }

    // Two passes: the size of each trigram's list, then the lists.
    std::vector<quint32> last(kSlots, std::numeric_limits<quint32>::max());
    std::vector<quint64> size(kSlots, 0);
    const char* text = c->m_text.constData();
    for (quint32 v = 0; v < c->m_verbs.size(); ++v) {
        const Verb& e = c->m_verbs[v];
        ForEachTrigram(text + e.offset, e.length, [&](quint32 slot) {
            if (last[slot] == v)
                return;
            size[slot] += VarintSize(last[slot] == std::numeric_limits<quint32>::max() ? v : v - last[slot] - 1);
            last[slot] = v;
        });
    }
    // m_slotStart holds each slot's first byte in m_postings plus one closing entry. Slot s's list
    // is therefore [m_slotStart[s], m_slotStart[s+1]), and an empty slot has equal bounds.
    c->m_slotStart.resize(kSlots + 1);
    quint64 total = 0;
    for (int s = 0; s < kSlots; ++s) {
        c->m_slotStart[size_t(s)] = quint32(total);
        total += size[size_t(s)];
    }
    c->m_slotStart[kSlots] = quint32(total);
    c->m_postings.resize(total);
    std::vector<quint8*> out(kSlots);
    for (int s = 0; s < kSlots; ++s)
        out[size_t(s)] = c->m_postings.data() + c->m_slotStart[size_t(s)];
    std::fill(last.begin(), last.end(), std::numeric_limits<quint32>::max());
    // This pass writes the same ids in the same order as the counting pass, so each slot's cursor
    // stops exactly at the next slot's start.
    for (quint32 v = 0; v < c->m_verbs.size(); ++v) {
        const Verb& e = c->m_verbs[v];
        ForEachTrigram(text + e.offset, e.length, [&](quint32 slot) {
            if (last[slot] == v)
                return;
            PutVarint(out[slot], last[slot] == std::numeric_limits<quint32>::max() ? v : v - last[slot] - 1);
            last[slot] = v;
        });
    }
    return c;
}

// An estimate of the memory the index and tables hold, from their capacities and the verbs' name
// strings, plus a flat 32 bytes for each children entry; the code text itself is not counted.
qsizetype MirrorCorpus::IndexBytes() const
{
    qsizetype n = qsizetype(m_slotStart.capacity() * sizeof(quint32) + m_postings.capacity()
                            + m_lineStarts.capacity() * sizeof(quint32) + m_verbs.capacity() * sizeof(Verb));
    for (const Verb& v : m_verbs)
        n += (v.name.capacity() + v.names.capacity()) * qsizetype(sizeof(QChar));
    for (const QList<qint64>& kids : m_children)
        n += kids.capacity() * qsizetype(sizeof(qint64)) + 32;
    return n;
}

// Returns the verbs whose code holds every trigram of every text, in ascending id order. Classes
// merge characters and trigrams need not sit side by side, so this can include verbs that lack the
// texts. With no trigram at all, from no texts or only short ones, every verb is returned.
std::vector<quint32> MirrorCorpus::Candidates(const QList<QByteArray>& texts) const
{
    std::vector<quint32> grams;
    for (const QByteArray& t : texts)
        ForEachTrigram(t.constData(), t.size(), [&](quint32 slot) { grams.push_back(slot); });
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    std::vector<quint32> out;
    if (grams.empty()) {
        out.resize(m_verbs.size());
        for (quint32 v = 0; v < out.size(); ++v)
            out[v] = v;
        return out;
    }
    const auto length = [&](quint32 s) { return m_slotStart[s + 1] - m_slotStart[s]; };
    // Shortest lists first, measured in bytes, so the running set starts small and an empty
    // intersection ends the loop early.
    std::sort(grams.begin(), grams.end(), [&](quint32 a, quint32 b) { return length(a) < length(b); });
    const auto postings = [&](quint32 s) {
        return Postings(m_postings.data() + m_slotStart[s], m_postings.data() + m_slotStart[s + 1]);
    };
    Postings first = postings(grams[0]);
    for (quint32 id; first.Next(id);)
        out.push_back(id);
    std::vector<quint32> kept;
    for (size_t k = 1; k < grams.size() && !out.empty(); ++k) {
        kept.clear();
        Postings list = postings(grams[k]);
        quint32 id = 0;
        bool more = list.Next(id);
        // Both sequences ascend, so one forward walk through the next list tests every kept id;
        // the ids left once that list runs out are dropped.
        for (const quint32 want : out) {
            while (more && id < want)
                more = list.Next(id);
            if (!more)
                break;
            if (id == want)
                kept.push_back(want);
        }
        out.swap(kept);
    }
    return out;
}

// Breadth-first over the children recorded in Build: the object first, then its descendants, each
// once even when reached through several parents.
QList<qint64> MirrorCorpus::Family(qint64 object) const
{
    QList<qint64> out{object};
    QSet<qint64> seen{object};
    for (qsizetype k = 0; k < out.size(); ++k)
        for (const qint64 child : m_children.value(out[k]))
            if (!seen.contains(child)) {
                seen.insert(child);
                out << child;
            }
    return out;
}

quint32 MirrorCorpus::LineOf(const Verb& verb, quint32 offset) const
{
    const auto begin = m_lineStarts.begin() + verb.firstLine;
    const auto end = begin + verb.lineCount;
    return quint32(std::upper_bound(begin, end, offset) - begin) - 1;
}

// line counts from 0 here and from 1 in the hit; the text leaves out the line's '\n'.
MirrorHit MirrorCorpus::HitAt(const Verb& verb, quint32 line) const
{
    const quint32 start = m_lineStarts[verb.firstLine + line];
    const quint32 end = line + 1 < verb.lineCount ? m_lineStarts[verb.firstLine + line + 1] : verb.offset + verb.length;
    MirrorHit hit;
    hit.object = verb.object;
    hit.verbIndex = verb.index;
    hit.verb = verb.name;
    hit.names = verb.names;
    hit.line = int(line) + 1;
    hit.text = QString::fromLatin1(m_text.constData() + start, qsizetype(end - start) - 1);
    return hit;
}

namespace MirrorSearch {

namespace {

// A batch starts at one hit and doubles with each send, up to 4096, so the first hits show at once
// and later ones take few sink calls.
constexpr int kFirstBatch = 1;
constexpr int kLargestBatch = 4096;
constexpr qint64 kBatchMs = 10; // a slow trickle of hits still shows at once

} // namespace

Batches::Batches(const Sink& sink, const std::atomic<bool>* stop) : m_sink(sink), m_stop(stop), m_limit(kFirstBatch)
{
    m_clock.start();
}

// Ranges on the same line of the same verb, told apart by the entry's address, join one hit while
// they arrive one after another; a new line closes the hit before it. Returns false once a flush
// has seen the stop flag or a refusing sink.
bool Batches::Add(const MirrorCorpus& corpus, const MirrorCorpus::Verb& verb, quint32 line, int start, int length)
{
    if (!m_open || m_verb != &verb || m_line != line) {
        if (!Close())
            return false;
        m_hit = corpus.HitAt(verb, line);
        m_open = true;
        m_verb = &verb;
        m_line = line;
    }
    m_hit.ranges.append({start, length});
    return true;
}

// The held hit joins the pending ones, which are sent when they reach the current limit or 10 ms
// after the last send.
bool Batches::Close()
{
    if (!m_open)
        return !m_stopped;
    m_open = false;
    m_pending.append(std::move(m_hit));
    m_hit = {};
    if (m_pending.size() >= m_limit || m_clock.elapsed() >= kBatchMs)
        return Flush();
    return true;
}

// Once stopped, nothing more is sent and every later call returns false. The limit doubles and the
// clock restarts only when a batch actually goes out; a sink returning false stops the search.
bool Batches::Flush()
{
    if (m_stop && m_stop->load())
        m_stopped = true;
    if (m_pending.isEmpty() || m_stopped)
        return !m_stopped;
    m_limit = std::min(m_limit * 2, kLargestBatch);
    m_clock.restart();
    const QList<MirrorHit> batch = std::exchange(m_pending, {});
    if (!m_sink(batch))
        m_stopped = true;
    return !m_stopped;
}

// Sends the open hit and everything pending whatever the limit and the clock say.
bool Batches::Finish()
{
    return Close() && Flush();
}

namespace {

bool Latin1Only(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 256; });
}

// The first occurrence of the needle in [p, end); with fold, letter case
// folded (the needle folded already). Candidates are the places where the
// needle's first and last bytes both match, sixteen places at a time (with
// fold, bytes compared with their 0x20 bit set, which every letter and its
// other case share); each candidate is then compared whole.
const char* Find(const char* p, const char* end, const QByteArray& needle, bool fold)
{
    const qsizetype n = needle.size();
    const auto& table = FoldTable();
    const auto same = [&](const char* at) {
        if (!fold)
            return std::memcmp(at, needle.constData(), size_t(n)) == 0;
        for (qsizetype k = 0; k < n; ++k)
            if (table[uchar(at[k])] != uchar(needle[k]))
                return false;
        return true;
    };
#if defined(__SSE2__)
    // The needle must not be empty, since its first and last bytes are read. The loop stops while
    // p + n + 14, the last byte the second load reads, is still before end. Bit k of mask stands
    // for position p + k, and the lowest bit is tried first, so occurrences come in order.
    const char bit = fold ? char(0x20) : char(0);
    const __m128i caseBit = _mm_set1_epi8(bit);
    const __m128i first = _mm_set1_epi8(char(needle[0] | bit));
    const __m128i last = _mm_set1_epi8(char(needle[n - 1] | bit));
    for (; p + 15 + n <= end; p += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), caseBit);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1)), caseBit);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const int k = __builtin_ctz(mask);
            if (same(p + k))
                return p + k;
            mask &= mask - 1;
        }
    }
#endif
    // The bytes the vector loop leaves, or all of them without SSE2, are checked one at a time;
    // with fold each byte is folded before it is compared with the needle's first byte.
    for (; p + n <= end; ++p)
        if ((fold ? table[uchar(*p)] == uchar(needle[0]) : *p == needle[0]) && same(p))
            return p;
    return nullptr;
}

// Run returns before this when the text has a line break or a character past Latin-1, so the
// needle has no '\n' and a match never leaves its line.
bool RunPlain(const MirrorCorpus& corpus, const MirrorSearchQuery& query, const std::vector<quint32>& verbs,
              Batches& out, const std::atomic<bool>* stop)
{
    QByteArray needle = query.text.toLatin1();
    if (!query.caseSensitive) {
        const auto& fold = FoldTable();
        for (char& c : needle)
            c = char(fold[uchar(c)]);
    }
    const qsizetype n = needle.size();
    const bool whole = query.mode == MirrorSearchQuery::Mode::WholeWord;
    const char* base = corpus.Text().constData();
    qsizetype count = 0;
    for (const quint32 v : verbs) {
        if (stop && (++count & 63) == 0 && stop->load())
            return false;
        const MirrorCorpus::Verb& verb = corpus.Verbs()[v];
        const char* begin = base + verb.offset;
        const char* end = begin + verb.length;
        for (const char* p = begin; p + n <= end;) {
            const char* at = Find(p, end, needle, !query.caseSensitive);
            if (!at)
                break;
            // A match is not whole when its first byte is a word byte after another word byte, or
            // its last byte is a word byte before another: get is not found in target, but .get is
            // found in x.get(. A rejected match moves on by one byte, so overlapping places are
            // still tried; an accepted one moves on by its length.
            if (whole
                && ((at > begin && WordByte(uchar(at[-1])) && WordByte(uchar(at[0])))
                    || (at + n < end && WordByte(uchar(at[n])) && WordByte(uchar(at[n - 1]))))) {
                p = at + 1;
                continue;
            }
            const quint32 offset = quint32(at - base);
            const quint32 line = corpus.LineOf(verb, offset);
            const quint32 lineStart = corpus.LineStarts()[verb.firstLine + line];
            if (!out.Add(corpus, verb, line, int(offset - lineStart), int(n)))
                return false;
            p = at + n;
        }
    }
    return true;
}

// MultilineOption lets ^ and $ match at each '\n', so they anchor to lines of code although many
// verbs share one string.
QRegularExpression Compiled(const MirrorSearchQuery& query)
{
    QString pattern = query.text;
    if (query.mode == MirrorSearchQuery::Mode::WholeWord || query.mode == MirrorSearchQuery::Mode::Plain)
        pattern = QRegularExpression::escape(pattern);
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (!query.caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

bool RunRegex(const MirrorCorpus& corpus, const MirrorSearchQuery& query, const std::vector<quint32>& verbs,
              Batches& out, const std::atomic<bool>* stop)
{
    QRegularExpression re = Compiled(query);
    re.optimize();
    // Verbs go to the expression a few hundred kilobytes at a time, widened
    // to UTF-16 into one buffer: one call per chunk, not one per line.
    constexpr qsizetype kChunk = 1 << 18;
    // A verb is never split: verbs are added while the chunk is under 262,144 characters, so a
    // chunk can overshoot by one verb, and a verb larger than that makes a chunk alone.
    QString chunk;
    chunk.reserve(kChunk + 4096);
    std::vector<quint32> starts, ids; // where each verb starts in the chunk, and which it is
    const char* base = corpus.Text().constData();
    size_t next = 0;
    while (next < verbs.size()) {
        if (stop && stop->load())
            return false;
        chunk.resize(0);
        starts.clear();
        ids.clear();
        while (next < verbs.size() && (chunk.isEmpty() || chunk.size() < kChunk)) {
            const MirrorCorpus::Verb& verb = corpus.Verbs()[verbs[next]];
            starts.push_back(quint32(chunk.size()));
            ids.push_back(verbs[next]);
            chunk.append(QLatin1StringView(base + verb.offset, verb.length));
            ++next;
        }
        // Each byte became one UTF-16 unit, so a position in the chunk is also a byte distance
        // from the verb's start.
        QRegularExpressionMatchIterator it = re.globalMatch(QStringView(chunk));
        qsizetype seen = 0;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (stop && (++seen & 1023) == 0 && stop->load())
                return false;
            const quint32 at = quint32(m.capturedStart());
            // The last verb starting at or before the match holds it: with starts 0, 500 and 900,
            // a match at 620 belongs to the second verb.
            const size_t k = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
            const MirrorCorpus::Verb& verb = corpus.Verbs()[ids[k]];
            const quint32 offset = verb.offset + (at - starts[k]);
            // A match can begin at the chunk's very end, such as an empty one after the last '\n',
            // where it lies in no verb's text.
            if (offset >= verb.offset + verb.length)
                continue;
            const quint32 line = corpus.LineOf(verb, offset);
            const quint32 lineStart = corpus.LineStarts()[verb.firstLine + line];
            // Each line of a verb ends with a '\n' inside the verb's text, so memchr always finds
            // one.
            const char* lineEnd = static_cast<const char*>(
                std::memchr(base + offset, '\n', size_t(verb.offset + verb.length - offset)));
            // A match running past its line shows up to the line's end.
            const int length = int(std::min<qsizetype>(m.capturedLength(), lineEnd - (base + offset)));
            if (!out.Add(corpus, verb, line, int(offset - lineStart), length))
                return false;
        }
    }
    return true;
}

// The plain runs a regular expression cannot match without: characters
// outside groups, classes and escapes that stand for a class, not followed
// by a quantifier that lets them go. An alternation at the top, or a
// pattern that changes how blanks are read, tells nothing.
QList<QByteArray> RegexRuns(const QString& pattern)
{
    QList<QByteArray> runs;
    QByteArray run;
    // Only runs of three characters or more are kept, as shorter ones give Candidates no trigram.
    const auto endRun = [&] {
        if (run.size() >= 3)
            runs << run;
        run.clear();
    };
    const qsizetype n = pattern.size();
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // A quantifier at i: its length (0: none) and whether it lets the item go.
    const auto quantifier = [&](qsizetype i, bool* optional) -> qsizetype {
        *optional = false;
        if (i >= n)
            return 0;
        // * and ? allow zero and + does not; {n}, {n,} and {n,m} allow zero only when n is 0. A
        // brace not of those forms, such as {,3}, is no quantifier and is read as plain
        // characters.
        qsizetype len = 0;
        const QChar c = pattern[i];
        if (c == u'*' || c == u'?') {
            *optional = true;
            len = 1;
        } else if (c == u'+') {
            len = 1;
        } else if (c == u'{') {
            qsizetype j = i + 1;
            const qsizetype from = j;
            while (j < n && isDigit(pattern[j]))
                ++j;
            if (j == from)
                return 0;
            *optional = pattern.mid(from, j - from).toInt() == 0;
            if (j < n && pattern[j] == u',') {
                ++j;
                while (j < n && isDigit(pattern[j]))
                    ++j;
            }
            if (j >= n || pattern[j] != u'}')
                return 0;
            len = j + 1 - i;
        }
        if (len && i + len < n && (pattern[i + len] == u'?' || pattern[i + len] == u'+'))
            ++len; // lazy or possessive
        return len;
    };
    const auto skipClass = [&](qsizetype i) {
        // i is just after '['; a ']' first (or after '^') is a member.
        if (i < n && pattern[i] == u'^')
            ++i;
        if (i < n && pattern[i] == u']')
            ++i;
        while (i < n && pattern[i] != u']') {
            if (pattern[i] == u'\\')
                ++i;
            ++i;
        }
        return i + 1;
    };
    bool optional = false;
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern[i];
        // A top-level alternation means no text is needed by every match, so the list is empty and
        // Candidates returns every verb.
        if (c == u'|')
            return {};
        if (c == u'(') {
            if (pattern.mid(i, 3) == QLatin1String("(?x") || pattern.mid(i, 2) == QLatin1String("(*"))
                return {};
            // A group is skipped whole, with nested parentheses balanced and escapes and classes
            // stepped over, since it may be optional or hold alternatives; it breaks the run
            // around it.
            endRun();
            int depth = 0;
            while (i < n) {
                const QChar g = pattern[i];
                if (g == u'\\') {
                    i += 2;
                    continue;
                }
                if (g == u'[') {
                    i = skipClass(i + 1);
                    continue;
                }
                ++i;
                if (g == u'(')
                    ++depth;
                else if (g == u')' && --depth == 0)
                    break;
            }
            i += quantifier(i, &optional);
            continue;
        }
        if (c == u'[') {
            endRun();
            i = skipClass(i + 1);
            i += quantifier(i, &optional);
            continue;
        }
        QChar literal;
        qsizetype width = 1;
        if (c == u'\\') {
            if (i + 1 >= n)
                break;
            const QChar e = pattern[i + 1];
            width = 2;
            if (e.isLetterOrNumber() || e.unicode() > 127) {
                // \d, \w, \b, \x41, \Q, a back reference: not one plain character.
                endRun();
                i += width;
                i += quantifier(i, &optional);
                continue;
            }
            literal = e;
        } else if (c == u'.' || c == u'^' || c == u'$' || c == u')') {
            endRun();
            i += 1;
            i += quantifier(i, &optional);
            continue;
        } else {
            literal = c;
        }
        // A character whose quantifier requires it still belongs to the run, but nothing after it
        // may join: abc+de gives the run abc. In abc*de the c may be absent, so only ab and de
        // remain, both too short, and there is no run.
        const qsizetype q = quantifier(i + width, &optional);
        if (q) {
            if (!optional && literal.unicode() < 256)
                run += char(literal.unicode());
            endRun();
            i += width + q;
            continue;
        }
        // A character past Latin-1 cannot occur in the code's text, so it ends the run.
        if (literal.unicode() >= 256)
            endRun();
        else
            run += char(literal.unicode());
        i += width;
    }
    endRun();
    return runs;
}

} // namespace

// Empty when the query can run, else the reason in words. Only Regex mode is compiled here, and
// its message carries the offset in the pattern.
QString Problem(const MirrorSearchQuery& query)
{
    if (query.text.isEmpty())
        return QStringLiteral("Nothing to search for.");
    if (query.mode == MirrorSearchQuery::Mode::Regex) {
        const QRegularExpression re = Compiled(query);
        if (!re.isValid())
            return QStringLiteral("%1 at offset %2").arg(re.errorString()).arg(re.patternErrorOffset());
    }
    return {};
}

// The texts every match must contain; an empty list lets every verb through. The text keeps its
// case as typed, and the index folds letters, so the same list serves case-insensitive searches.
QList<QByteArray> RequiredTexts(const MirrorSearchQuery& query)
{
    if (query.mode == MirrorSearchQuery::Mode::Regex)
        return RegexRuns(query.text);
    if (!Latin1Only(query.text) || query.text.contains(QLatin1Char('\n')))
        return {};
    return {query.text.toLatin1()};
}

// Returns false with *error set when the query cannot run, and false with no error when stopped or
// when the sink refused a batch. A non-regex query that no Latin-1 line can hold returns true with
// no hits.
bool Run(const MirrorCorpus& corpus, const MirrorSearchQuery& query, const Sink& sink, const std::atomic<bool>* stop,
         QString* error)
{
    const QString problem = Problem(query);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    // The code holds no character past Latin-1, and no line holds a line break.
    if (query.mode != MirrorSearchQuery::Mode::Regex
        && (!Latin1Only(query.text) || query.text.contains(QLatin1Char('\n'))))
        return true;
    std::vector<quint32> verbs = corpus.Candidates(RequiredTexts(query));
    // A within of 0 or more keeps only verbs on that object and its descendants.
    if (query.within >= 0) {
        const QList<qint64> family = corpus.Family(query.within);
        const QSet<qint64> objects(family.begin(), family.end());
        verbs.erase(std::remove_if(verbs.begin(), verbs.end(),
                                   [&](quint32 v) { return !objects.contains(corpus.Verbs()[v].object); }),
                    verbs.end());
    }
    Batches out(sink, stop);
    const bool finished = query.mode == MirrorSearchQuery::Mode::Regex ? RunRegex(corpus, query, verbs, out, stop)
                                                                      : RunPlain(corpus, query, verbs, out, stop);
    return out.Finish() && finished;
}

// m_corpus is set in the initializer list, before the thread that reads it starts. done runs on
// the search thread with the error text, which is empty when there was none or when the corpus is
// null, and m_finished is set only after done returns.
Task::Task(std::shared_ptr<const MirrorCorpus> corpus, MirrorSearchQuery query, Sink sink,
           std::function<void(const QString& error)> done)
    : m_corpus(std::move(corpus))
{
    m_thread = std::thread([this, query = std::move(query), sink = std::move(sink), done = std::move(done)] {
        QString error;
        if (m_corpus)
            Run(*m_corpus, query, sink, &m_stop, &error);
        if (done)
            done(error);
        m_finished = true;
    });
}

// Stops the search and joins the thread before the members the thread reads through this are
// destroyed.
Task::~Task()
{
    Cancel();
    Wait();
}

// Only raises the flag. The search sees it at its next check: every 64 verbs, each regex chunk,
// every 1024 regex matches and each batch sent.
void Task::Cancel()
{
    m_stop = true;
}

// Blocks until the thread has ended; once it is joined, further calls return at once.
void Task::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool Task::Finished() const
{
    return m_finished;
}

} // namespace MirrorSearch

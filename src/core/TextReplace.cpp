#include "TextReplace.h"

#include <QHash>
#include <array>
#include <vector>

namespace {

bool isBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The upper-case form of a text under a locale, with, for each of its
// characters, the index of the character it came from. A fold may change the
// length ("ß" becomes "SS"), so a match in the folded text is mapped back
// through `origin`, and only a match that begins and ends on whole characters
// of the text counts.
class Folder {
public:
    explicit Folder(const QLocale& locale)
        : m_locale(locale)
    {
        for (int c = 0; c < 256; ++c) {
            m_latin1[c] = locale.toUpper(QString(QChar(c)));
            m_single[c] = m_latin1[c].size() == 1 ? m_latin1[c].at(0) : QChar();
        }
    }

    struct Folded {
        QString text;
        std::vector<qsizetype> origin; // unless aligned: one per character of text, then the source's size
        bool aligned = true;           // every character folded to exactly one: origin is the identity
    };

    Folded Fold(const QString& s)
    {
        // Most code is Latin-1 and folds one character to one: no map needed.
        Folded f;
        const qsizetype n = s.size();
        f.text.resize(n);
        QChar* out = f.text.data();
        const QChar* in = s.constData();
        qsizetype i = 0;
        while (i < n && in[i].unicode() < 256 && !m_single[in[i].unicode()].isNull()) {
            out[i] = m_single[in[i].unicode()];
            ++i;
        }
        if (i == n)
            return f;
        return FoldMapped(s);
    }

private:
    Folded FoldMapped(const QString& s)
    {
        Folded f;
        f.text.reserve(s.size());
        f.origin.reserve(size_t(s.size()) + 1);
        const qsizetype n = s.size();
        for (qsizetype i = 0; i < n;) {
            const char16_t u = s.at(i).unicode();
            qsizetype len = 1;
            const QString* upper;
            if (u < 256) {
                upper = &m_latin1[u];
            } else {
                char32_t cp = u;
                if (QChar::isHighSurrogate(u) && i + 1 < n && s.at(i + 1).isLowSurrogate()) {
                    cp = QChar::surrogateToUcs4(u, s.at(i + 1).unicode());
                    len = 2;
                }
                auto it = m_other.constFind(cp);
                if (it == m_other.constEnd())
                    it = m_other.insert(cp, m_locale.toUpper(s.mid(i, len)));
                upper = &it.value();
            }
            if (upper->size() != len)
                f.aligned = false;
            f.text += *upper;
            for (qsizetype k = 0; k < upper->size(); ++k)
                f.origin.push_back(i);
            i += len;
        }
        f.origin.push_back(n);
        return f;
    }

    QLocale m_locale;
    std::array<QString, 256> m_latin1;
    std::array<QChar, 256> m_single; // the fold when it is one character, else null
    QHash<char32_t, QString> m_other;
};

} // namespace

TextReplace::Mode TextReplace::mode() const
{
    if (useSelection)
        return Mode::Selection;
    return replaceAll ? Mode::All : Mode::FromCaret;
}

QString TextReplace::NormaliseBreaks(const QString& text)
{
    if (!text.contains(u'\r'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += u'\n';
        } else {
            out += ch;
        }
    }
    return out;
}

QString TextReplace::ReplaceIn(const QString& w, const QString& find, const QString& replacement, bool all,
                               bool caseSensitive, const QLocale& locale, int* count)
{
    int replaced = 0;
    QString out;
    qsizetype copied = 0; // w is copied up to here
    auto take = [&](qsizetype start, qsizetype end) {
        if (out.isNull())
            out.reserve(w.size() + (all ? w.size() / 4 : replacement.size()));
        out += QStringView(w).mid(copied, start - copied);
        out += replacement;
        copied = end;
        ++replaced;
    };

    if (!find.isEmpty()) {
        if (caseSensitive) {
            for (qsizetype from = 0;;) {
                const qsizetype p = w.indexOf(find, from, Qt::CaseSensitive);
                if (p < 0)
                    break;
                take(p, p + find.size());
                if (!all)
                    break;
                from = p + find.size();
            }
        } else {
            Folder folder(locale);
            const Folder::Folded hay = folder.Fold(w);
            const QString needle = folder.Fold(find).text;
            const QString& u = hay.text;
            const auto& origin = hay.origin;
            for (qsizetype from = 0;;) {
                const qsizetype p = u.indexOf(needle, from, Qt::CaseSensitive);
                if (p < 0)
                    break;
                const qsizetype e = p + needle.size();
                if (!hay.aligned) {
                    // Half of an expanded character does not count.
                    const bool wholeStart = p == 0 || origin[size_t(p)] != origin[size_t(p - 1)];
                    const bool wholeEnd = e == u.size() || origin[size_t(e)] != origin[size_t(e - 1)];
                    if (!wholeStart || !wholeEnd) {
                        from = p + 1;
                        continue;
                    }
                }
                if (hay.aligned)
                    take(p, e);
                else
                    take(origin[size_t(p)], origin[size_t(e)]);
                if (!all)
                    break;
                from = e;
            }
        }
    }
    if (count)
        *count = replaced;
    if (replaced == 0)
        return w;
    out += QStringView(w).mid(copied);
    return out;
}

TextReplace::Result TextReplace::Run() const
{
    Result r;
    r.text = text;
    r.caret = selStart;
    if (findText.isEmpty())
        return r;

    const qsizetype n = text.size();
    const qsizetype s = qBound(qsizetype(0), qsizetype(selStart), n);
    auto replaceIn = [&](const QString& w) {
        return ReplaceIn(NormaliseBreaks(w), findText, replaceText, replaceAll, caseSensitive, locale, &r.replaced);
    };

    switch (mode()) {
    case Mode::Selection: {
        const qsizetype len = qBound(qsizetype(0), qsizetype(selLength), n - s);
        const QString w = replaceIn(text.mid(s, len));
        r.text = text.left(s) + w + text.mid(s + len);
        r.caret = int(s + w.size());
        return r;
    }
    case Mode::All: {
        // The first line (a code tab's header naming the verb) is never touched.
        if (text.isEmpty())
            return r;
        qsizetype h = 0;
        while (h < n && !isBreak(text.at(h)))
            ++h;
        qsizetype restFrom = h;
        if (h < n)
            restFrom += (text.at(h) == u'\r' && h + 1 < n && text.at(h + 1) == u'\n') ? 2 : 1;
        r.text = text.left(h) + u'\n' + replaceIn(text.mid(restFrom));
        break;
    }
    case Mode::FromCaret: {
        // The text with CR LF as LF; the split moves back one for each pair before the caret.
        QString t;
        t.reserve(n);
        qsizetype split = -1;
        for (qsizetype i = 0; i < n; ++i) {
            if (split < 0 && i >= s)
                split = t.size();
            if (text.at(i) == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            t += text.at(i);
        }
        if (split < 0)
            split = t.size();
        r.text = t.left(split) + replaceIn(t.mid(split));
        break;
    }
    }
    // All and From-caret: the caret goes back to the same offset.
    r.caret = int(qMin<qsizetype>(s, r.text.size()));
    return r;
}

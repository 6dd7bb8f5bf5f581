#pragma once
// Highlighter base layer: display attributes with change notification and the
// line scanning protocol (line buffer with a readable NUL terminator, Run, token
// start) that concrete scanners build on. QtCore only; the editor side turns
// attributes into its own formats.
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <initializer_list>

#include "OutputStyle.h" // TFontStyle

// A colour that may be unset ("none": the editor's own colour shows).
struct TColor {
    bool isSet = false;
    quint8 r = 0;
    quint8 g = 0;
    quint8 b = 0;

    static constexpr TColor None() { return TColor{}; }
    static constexpr TColor Rgb(quint8 red, quint8 green, quint8 blue) { return TColor{true, red, green, blue}; }

    friend constexpr bool operator==(const TColor& a, const TColor& b)
    {
        return a.isSet == b.isSet && (!a.isSet || (a.r == b.r && a.g == b.g && a.b == b.b));
    }
    friend constexpr bool operator!=(const TColor& a, const TColor& b) { return !(a == b); }
};

inline constexpr TColor clNone = TColor::None();

// A set over a small enumeration, one bit per ordinal (bit n for ordinal n).
template <typename E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items)
    {
        for (E e : items)
            m_bits |= bit(e);
    }
    static constexpr TSet FromBits(quint32 bits)
    {
        TSet s;
        s.m_bits = bits;
        return s;
    }
    constexpr bool Contains(E e) const { return (m_bits & bit(e)) != 0; }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr quint32 Bits() const { return m_bits; }
    constexpr TSet& Include(E e) { m_bits |= bit(e); return *this; }
    constexpr TSet& Exclude(E e) { m_bits &= ~bit(e); return *this; }
    friend constexpr TSet operator|(TSet a, TSet b) { return FromBits(a.m_bits | b.m_bits); }
    friend constexpr bool operator==(TSet a, TSet b) { return a.m_bits == b.m_bits; }
    friend constexpr bool operator!=(TSet a, TSet b) { return a.m_bits != b.m_bits; }

private:
    static constexpr quint32 bit(E e) { return quint32(1) << static_cast<int>(e); }
    quint32 m_bits = 0;
};

// A set of font styles. TFontStyle (fsBold, fsItalic, fsUnderline,
// fsStrikeOut, one bit each) is the program's one font style enumeration,
// shared with the terminal's output style.
class TFontStyles {
public:
    constexpr TFontStyles() = default;
    constexpr TFontStyles(std::initializer_list<TFontStyle> items)
    {
        for (TFontStyle s : items)
            m_bits |= int(s);
    }
    static constexpr TFontStyles FromBits(int bits)
    {
        TFontStyles s;
        s.m_bits = bits & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
        return s;
    }
    constexpr bool Contains(TFontStyle s) const { return (m_bits & int(s)) != 0; }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr int Bits() const { return m_bits; }
    friend constexpr bool operator==(TFontStyles a, TFontStyles b) { return a.m_bits == b.m_bits; }
    friend constexpr bool operator!=(TFontStyles a, TFontStyles b) { return a.m_bits != b.m_bits; }

private:
    int m_bits = 0;
};

// How one kind of token is painted: storage name (its identity), display name,
// colours and font style. Changing a value emits Changed().
class TSynHighlighterAttributes : public QObject {
    Q_OBJECT
public:
    TSynHighlighterAttributes(const QString& name, const QString& friendlyName, QObject* parent = nullptr);

    QString Name() const { return fName; }
    QString FriendlyName() const { return fFriendlyName; }

    TColor Foreground() const { return fForeground; }
    void SetForeground(TColor value);
    TColor Background() const { return fBackground; }
    void SetBackground(TColor value);
    TFontStyles Style() const { return fStyle; }
    void SetStyle(TFontStyles value);

signals:
    void Changed();

private:
    QString fName;
    QString fFriendlyName;
    TColor fForeground;
    TColor fBackground;
    TFontStyles fStyle;
};

// Standard indices of GetDefaultAttribute.
enum {
    SYN_ATTR_COMMENT = 0,
    SYN_ATTR_IDENTIFIER = 1,
    SYN_ATTR_KEYWORD = 2,
    SYN_ATTR_STRING = 3,
    SYN_ATTR_WHITESPACE = 4,
    SYN_ATTR_SYMBOL = 5,
};

// Line scanner base. The editor hands over one line at a time; the scanner
// reads it through fLine, where fLine[fLineLen] is a NUL the scanner may read
// and nothing beyond it exists.
class TSynCustomHighlighter : public QObject {
    Q_OBJECT
public:
    explicit TSynCustomHighlighter(QObject* owner = nullptr);
    ~TSynCustomHighlighter() override;

    // Stores the line, Run := 0, and takes the first token.
    void SetLine(const QString& line, int lineNumber);
    // The same over a caller-owned buffer of length + 1 code units whose last
    // one is NUL; the buffer must stay alive until the scan of the line ends.
    void SetLine(const char16_t* line, int length, int lineNumber);

    // The current token: from the token start up to, not including, Run. The
    // terminator's token reads as empty.
    QString GetToken() const;
    int GetTokenPos() const { return fTokenPos; }
    int GetRun() const { return Run; }
    int GetLineNumber() const { return fLineNumber; }
    bool IsLineEnd(int index) const
    {
        return index >= fLineLen || fLine[index] == u'\r' || fLine[index] == u'\n';
    }

    // Scans one token. The base's own part only checks the scan's bookkeeping;
    // every override ends by calling it.
    virtual void Next();

    virtual bool GetEol() const = 0;
    virtual qintptr GetRange() const = 0;
    virtual void SetRange(qintptr value) = 0;
    virtual void ResetRange() = 0;
    virtual TSynHighlighterAttributes* GetTokenAttribute() = 0;
    virtual int GetTokenKind() const = 0;
    virtual TSynHighlighterAttributes* GetDefaultAttribute(int index) const = 0;

    virtual bool IsIdentChar(QChar c) const;
    virtual bool IsKeyword(const QString& keyword) const;
    virtual bool IsWordBreakChar(QChar c) const;

    // Registered attributes, in the order they were added.
    const QList<TSynHighlighterAttributes*>& Attributes() const { return fAttributes; }

    // Asks every editor using this highlighter to repaint.
    void DefHighlightChange();

    // The global list of highlighter classes available to editors.
    static void RegisterPlaceableHighlighter(const QMetaObject* highlighter);
    static QList<const QMetaObject*> GetPlaceableHighlighters();

signals:
    // A registered attribute or a setting that changes the painting changed.
    void HighlightChanged();

protected:
    void AddAttribute(TSynHighlighterAttributes* attribute);
    // Attaches handler to every registered attribute, replacing what an earlier
    // call attached.
    void SetAttributesOnChange(void (TSynCustomHighlighter::*handler)());

    const char16_t* fLine = u"";
    int fLineLen = 0;
    int Run = 0;
    int fTokenPos = 0;
    int fLineNumber = 0;

private:
    void startLine(const char16_t* line, int length, int lineNumber);

    QString fLineText; // keeps the QString overload's buffer alive
    QList<TSynHighlighterAttributes*> fAttributes;
    QVector<QMetaObject::Connection> fOnChangeConnections;
};

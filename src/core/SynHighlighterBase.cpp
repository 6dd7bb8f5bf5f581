/*
 * Holds what a scanner needs for one line and the paint attributes of its token kinds. Each
 * attribute setter emits Changed only when the value differs, and SetAttributesOnChange routes
 * those signals to a handler of the highlighter. SetLine points fLine at a NUL-terminated buffer,
 * resets Run and the token start to 0, then calls the virtual Next so the concrete scanner reads
 * the first token. A function-local static list keeps the registered highlighter classes.
 */
#include "SynHighlighterBase.h"

#include <QtGlobal>

TSynHighlighterAttributes::TSynHighlighterAttributes(const QString& name, const QString& friendlyName, QObject* parent)
    : QObject(parent), fName(name), fFriendlyName(friendlyName)
{
}

void TSynHighlighterAttributes::SetForeground(TColor value)
{
    // Setting the same value emits nothing, so editors are not asked to repaint for no change.
    if (fForeground == value)
        return;
    fForeground = value;
    emit Changed();
}

void TSynHighlighterAttributes::SetBackground(TColor value)
{
    if (fBackground == value)
        return;
    fBackground = value;
    emit Changed();
}

void TSynHighlighterAttributes::SetStyle(TFontStyles value)
{
    if (fStyle == value)
        return;
    fStyle = value;
    emit Changed();
}

namespace {
// Function-local so that registrations from other units' static initialisers
// find it constructed.
QList<const QMetaObject*>& placeableHighlighters()
{
    static QList<const QMetaObject*> list;
    return list;
}
} // namespace

TSynCustomHighlighter::TSynCustomHighlighter(QObject* owner) : QObject(owner) {}

TSynCustomHighlighter::~TSynCustomHighlighter() = default;

void TSynCustomHighlighter::SetLine(const QString& line, int lineNumber)
{
    // The copy is kept in fLineText so fLine stays valid after the caller's QString goes away.
    fLineText = line;
    // utf16() is always NUL-terminated (it detaches raw data if needed).
    startLine(reinterpret_cast<const char16_t*>(fLineText.utf16()), int(fLineText.size()), lineNumber);
}

void TSynCustomHighlighter::SetLine(const char16_t* line, int length, int lineNumber)
{
    // Drops any copy from an earlier line; fLine then points into the caller's buffer, which must
    // outlive the scan.
    fLineText.clear();
    startLine(line, length, lineNumber);
}

void TSynCustomHighlighter::startLine(const char16_t* line, int length, int lineNumber)
{
    Q_ASSERT(line && length >= 0 && line[length] == 0);
    fLine = line;
    fLineLen = length;
    fLineNumber = lineNumber;
    Run = 0;
    fTokenPos = 0;
    // Next is virtual, so the concrete scanner's override reads the first token here.
    Next();
}

QString TSynCustomHighlighter::GetToken() const
{
    // Run may stand one past fLineLen after the terminator. For the line "ab" with fTokenPos 2 and
    // Run 3, end is 2 and the token is empty.
    const int end = qMin(Run, fLineLen);
    if (end <= fTokenPos)
        return QString();
    // Raw code units: fromUtf16 would drop a leading U+FEFF as a byte order mark.
    return QStringView(fLine + fTokenPos, end - fTokenPos).toString();
}

void TSynCustomHighlighter::Next()
{
    // A scanner that stood still or ran past the terminator would hang or read
    // foreign memory; catch it where it happens.
    Q_ASSERT(Run > fTokenPos);
    Q_ASSERT(Run <= fLineLen + 1);
}

bool TSynCustomHighlighter::IsIdentChar(QChar c) const
{
    const char16_t u = c.unicode();
    return u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool TSynCustomHighlighter::IsKeyword(const QString&) const
{
    return false;
}

bool TSynCustomHighlighter::IsWordBreakChar(QChar c) const
{
    const char16_t u = c.unicode();
    // Every control character and the space break words, as do all ASCII punctuation and three
    // Latin-1 signs.
    if (u <= 32)
        return true;
    if ((u >= u'!' && u <= u'/') || (u >= u':' && u <= u'@') || (u >= u'[' && u <= u'^'))
        return true;
    if (u == u'`' || (u >= u'{' && u <= u'~'))
        return true;
    return u == 0x00A7 || u == 0x00B0 || u == 0x00B4;
}

void TSynCustomHighlighter::AddAttribute(TSynHighlighterAttributes* attribute)
{
    fAttributes.append(attribute);
}

void TSynCustomHighlighter::SetAttributesOnChange(void (TSynCustomHighlighter::*handler)())
{
    // Earlier connections are always dropped first; a null handler leaves no attribute connected.
    // Only attributes added before this call get connected.
    for (const QMetaObject::Connection& c : std::as_const(fOnChangeConnections))
        disconnect(c);
    fOnChangeConnections.clear();
    if (!handler)
        return;
    for (TSynHighlighterAttributes* attribute : std::as_const(fAttributes))
        fOnChangeConnections.append(connect(attribute, &TSynHighlighterAttributes::Changed, this, handler));
}

void TSynCustomHighlighter::DefHighlightChange()
{
    emit HighlightChanged();
}

void TSynCustomHighlighter::RegisterPlaceableHighlighter(const QMetaObject* highlighter)
{
    QList<const QMetaObject*>& list = placeableHighlighters();
    // A null class, or one already listed, is skipped, so each class appears once.
    if (highlighter && !list.contains(highlighter))
        list.append(highlighter);
}

QList<const QMetaObject*> TSynCustomHighlighter::GetPlaceableHighlighters()
{
    return placeableHighlighters();
}

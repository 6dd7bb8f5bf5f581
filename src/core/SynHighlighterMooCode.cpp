/*
 * Scans MOO source one line at a time for the editor's highlighter. Next picks a scanner from the
 * range state and the current code unit; each scanner moves Run past one token and sets fTokenID,
 * and GetTokenAttribute then maps that kind to an attribute. fRange carries an open comment into
 * the next line, and the caller saves and restores it through GetRange and SetRange. The
 * constructor builds the case-blind sorted keyword list that isKeyword binary-searches and the
 * identifier bitset that IdentProc reads. The scanners stop at a NUL code unit and often read one
 * unit ahead, so the line buffer is expected to end in NUL.
 */
#include "SynHighlighterMooCode.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// The constructor copies and re-sorts these words, so their order here does not matter to the
// lookup.
const char* const KeywordList[] = {
    "if", "then", "else", "elseif", "for", "while", "endfor", "endwhile",
    "endif", "try", "except", "endtry", "break", "continue",
};

// ASCII only: accented or other non-ASCII letters never count as alphanumeric here.
constexpr bool isAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The verb and property sets hold both letter cases already, so the
// case-blind membership test is a plain one here. Neither holds NUL.
constexpr bool isVerbChar(char16_t c) { return isAsciiAlnum(c) || c == u'_' || c == u'+'; }
constexpr bool isPropertyChar(char16_t c) { return isAsciiAlnum(c) || c == u'_'; }

// Takes '.', 'E', 'e' and 'x' so that "1.5e3" and "0x1F" stay one token; NumberProc gives ".." and
// 'x' their own handling.
constexpr bool isNumberChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'.' || c == u'E' || c == u'e' || c == u'x';
}

constexpr bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The comma expression runs the registration once, while this unit's statics are initialised, and
// leaves a true constant behind.
[[maybe_unused]] const bool registered =
    (TSynCustomHighlighter::RegisterPlaceableHighlighter(&TSynMooCodeSyn::staticMetaObject), true);

} // namespace

TSynMooCodeSyn::TSynMooCodeSyn(QObject* AOwner) : TSynCustomHighlighter(AOwner)
{
    for (const char* word : KeywordList)
        fKeyWords.append(QString::fromLatin1(word));
    // The sort must use the same case-blind comparison as isKeyword, or the binary search there
    // would step past words that are present.
    std::sort(fKeyWords.begin(), fKeyWords.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });

    fCommentAttri = new TSynHighlighterAttributes(QStringLiteral("Comment"), tr("Comment"), this);
    fCommentAttri->SetStyle({fsItalic});
    AddAttribute(fCommentAttri);
    fIdentifierAttri = new TSynHighlighterAttributes(QStringLiteral("Identifier"), tr("Identifier"), this);
    AddAttribute(fIdentifierAttri);
    fKeyAttri = new TSynHighlighterAttributes(QStringLiteral("ReservedWord"), tr("Reserved Word"), this);
    fKeyAttri->SetStyle({fsBold});
    AddAttribute(fKeyAttri);
    fNumberAttri = new TSynHighlighterAttributes(QStringLiteral("Number"), tr("Number"), this);
    AddAttribute(fNumberAttri);
    fSpaceAttri = new TSynHighlighterAttributes(QStringLiteral("Space"), tr("Space"), this);
    AddAttribute(fSpaceAttri);
    fStringAttri = new TSynHighlighterAttributes(QStringLiteral("String"), tr("String"), this);
    AddAttribute(fStringAttri);
    fSymbolAttri = new TSynHighlighterAttributes(QStringLiteral("Symbol"), tr("Symbol"), this);
    AddAttribute(fSymbolAttri);
    fPreprocessorAttri = new TSynHighlighterAttributes(QStringLiteral("Preprocessor"), tr("Preprocessor"), this);
    AddAttribute(fPreprocessorAttri);

    // Installed after the eight AddAttribute calls; the verb, property and list attributes made
    // below never go through AddAttribute.
    SetAttributesOnChange(&TSynCustomHighlighter::DefHighlightChange);

    fVerbAttr = new TSynHighlighterAttributes(QStringLiteral("Verb"), QStringLiteral("Verb"), this);
    fVerbAttr->SetForeground(TColor::Rgb(255, 0, 255));
    fPropAttr = new TSynHighlighterAttributes(QStringLiteral("Property"), QStringLiteral("Property"), this);
    fPropAttr->SetForeground(TColor::Rgb(124, 252, 0));
    fListAttr = new TSynHighlighterAttributes(QStringLiteral("List"), QStringLiteral("List"), this);
    fListAttr->SetForeground(TColor::Rgb(0, 255, 255));
    fListAttr->SetStyle({fsBold});

    // Single quotes by default; ConfigureMooSyn switches this to double quotes.
    fStringDelim = sdSingleQuote;
    // The default set is underscore, digits and ASCII letters, so IsIdentifierCharsStored is false
    // right after construction.
    SetIdentifierChars(QStringView(cDefaultIdentChars).toString());
    fRange = rsUnKnown;
}

// The attributes are children of this object and go with it.
TSynMooCodeSyn::~TSynMooCodeSyn() = default;

QString TSynMooCodeSyn::GetLanguageName()
{
    return QStringLiteral("General");
}

QString TSynMooCodeSyn::GetFriendlyLanguageName()
{
    return QCoreApplication::translate("TSynMooCodeSyn", "General");
}

// Only six indices map to an attribute; number, preprocessor and the MOO-specific kinds have no
// index here and yield nullptr.
TSynHighlighterAttributes* TSynMooCodeSyn::GetDefaultAttribute(int Index) const
{
    switch (Index) {
    case SYN_ATTR_COMMENT: return fCommentAttri;
    case SYN_ATTR_IDENTIFIER: return fIdentifierAttri;
    case SYN_ATTR_KEYWORD: return fKeyAttri;
    case SYN_ATTR_STRING: return fStringAttri;
    case SYN_ATTR_WHITESPACE: return fSpaceAttri;
    case SYN_ATTR_SYMBOL: return fSymbolAttri;
    default: return nullptr;
    }
}

// Assuming fLine[fLineLen] is the terminator: for "ab", IdentProc stops at Run 2, and one more
// Next (NullProc on the NUL, Run 3) is needed before this reports true.
bool TSynMooCodeSyn::GetEol() const
{
    return Run > fLineLen;
}

qintptr TSynMooCodeSyn::GetRange() const
{
    return fRange;
}

void TSynMooCodeSyn::SetRange(qintptr Value)
{
    // Out-of-range values such as -1 or 7 fall back to rsUnKnown, which the scanner treats as
    // ordinary code.
    fRange = (Value >= rsANil && Value <= rsUnKnown) ? TRangeState(Value) : rsUnKnown;
}

void TSynMooCodeSyn::ResetRange()
{
    fRange = rsUnKnown;
}

TSynHighlighterAttributes* TSynMooCodeSyn::GetTokenAttribute()
{
    TSynHighlighterAttributes* attribute = nullptr;
    switch (fTokenID) {
    case tkComment: attribute = fCommentAttri; break;
    case tkIdentifier: attribute = fIdentifierAttri; break;
    case tkKey: attribute = fKeyAttri; break;
    case tkNull: attribute = nullptr; break;
    case tkNumber: attribute = fNumberAttri; break;
    case tkPreprocessor: attribute = fPreprocessorAttri; break;
    case tkSpace: attribute = fSpaceAttri; break;
    case tkString: attribute = fStringAttri; break;
    case tkSymbol: attribute = fSymbolAttri; break;
    case tkVerb: attribute = fVerbAttr; break;
    case tkProperty: attribute = fPropAttr; break;
    case tkList: attribute = fListAttr; break;
    case tkUnknown: attribute = fSymbolAttri; break;
    }
    // The callback gets the pointer by value, so it can change the attribute it points to but not
    // which attribute is returned.
    if (fOnGetTokenAttribute)
        fOnGetTokenAttribute(attribute);
    return attribute;
}

int TSynMooCodeSyn::GetTokenKind() const
{
    return fTokenID;
}

// Case-blind binary search over fKeyWords, so "ENDIF" finds "endif"; with an empty list hi starts
// at -1 and the loop never runs.
bool TSynMooCodeSyn::isKeyword(QStringView word) const
{
    qsizetype lo = 0;
    qsizetype hi = fKeyWords.size() - 1;
    while (lo <= hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        const int cmp = word.compare(fKeyWords.at(mid), Qt::CaseInsensitive);
        if (cmp == 0)
            return true;
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return false;
}

bool TSynMooCodeSyn::IsKeyword(const QString& AKeyword) const
{
    return isKeyword(AKeyword);
}

bool TSynMooCodeSyn::IsIdentChar(QChar AChar) const
{
    // fIdentSet never holds NUL, so the scan stops at the terminator even
    // when NUL was made an identifier character.
    if (AChar.unicode() == 0)
        return fIdentChars.contains(AChar);
    return isIdent(AChar.unicode());
}

bool TSynMooCodeSyn::IsWordBreakChar(QChar AChar) const
{
    // A character breaks a word only if the base class says so and it is not an identifier
    // character, so adding '+' to IdentifierChars keeps "a+b" as one word.
    return TSynCustomHighlighter::IsWordBreakChar(AChar) && !IsIdentChar(AChar);
}

void TSynMooCodeSyn::SetComments(TCommentStyles Value)
{
    if (fComments == Value)
        return;
    fComments = Value;
    // A repaint is requested only on a real change.
    DefHighlightChange();
}

void TSynMooCodeSyn::SetDetectPreprocessor(bool Value)
{
    if (fDetectPreprocessor == Value)
        return;
    fDetectPreprocessor = Value;
    DefHighlightChange();
}

// The bitset is rebuilt from scratch, so characters dropped from Value stop counting; duplicates
// in Value are harmless.
void TSynMooCodeSyn::SetIdentifierChars(const QString& Value)
{
    fIdentChars = Value;
    fIdentSet.reset();
    for (QChar c : Value)
        fIdentSet.set(c.unicode());
    // Bit 0 is cleared after the loop, so even a NUL in Value never lets an identifier scan run
    // past the terminator.
    fIdentSet.reset(0);
}

bool TSynMooCodeSyn::IsIdentifierCharsStored() const
{
    return fIdentChars != QStringView(cDefaultIdentChars);
}

void TSynMooCodeSyn::Next()
{
    // Every token spans [fTokenPos, Run), so each scanner has to leave Run after its last unit.
    fTokenPos = Run;
    // A line that starts inside a comment goes to its continuation scanner before the current
    // character is looked at.
    switch (fRange) {
    case rsAnsi: AnsiProc(); break;
    case rsPasStyle: PasStyleProc(); break;
    case rsCStyle: CStyleProc(); break;
    default: {
        const char16_t c = fLine[Run];
        // The delimiter test comes first: with sdDoubleQuote a single quote is not a string opener
        // and ends in UnknownProc.
        if (isStringDelim(c)) {
            StringProc();
        } else if (c <= 32) {
            if (c == 0)
                NullProc();
            else if (c == u'\n')
                LFProc();
            else if (c == u'\r')
                CRProc();
            else
                SpaceProc();
        } else {
            switch (c) {
            case u'#': AsciiCharProc(); break;
            case u'$': IntegerProc(); break;
            case u'(': RoundOpenProc(); break;
            // A dot always opens a property, so ".5" scans as a property, not as a number.
            case u'.': PropertyProc(); break;
            case u'/': SlashProc(); break;
            case u':': VerbProc(); break;
            case u';': PointCommaProc(); break;
            // Each brace is its own one-unit list token.
            case u'{':
            case u'}':
                fTokenID = tkList;
                ++Run;
                break;
            default:
                if (c >= u'0' && c <= u'9')
                    NumberProc();
                else if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_')
                    IdentProc();
                else
                    UnknownProc();
            }
        }
    }
    }
    // The base class step runs after every token, whichever scanner produced it.
    TSynCustomHighlighter::Next();
}

void TSynMooCodeSyn::NullProc()
{
    fTokenID = tkNull;
    ++Run;
}

void TSynMooCodeSyn::SpaceProc()
{
    fTokenID = tkSpace;
    ++Run;
    // Any unit up to 32, tabs and control characters included, extends the same space token.
    while (!IsLineEnd(Run) && fLine[Run] <= 32)
        ++Run;
}

void TSynMooCodeSyn::LFProc()
{
    fTokenID = tkSpace;
    ++Run;
}

void TSynMooCodeSyn::CRProc()
{
    fTokenID = tkSpace;
    ++Run;
    // A CR followed by LF forms one token, so a CR LF line end does not yield two space tokens.
    if (fLine[Run] == u'\n')
        ++Run;
}

// "#123" becomes one preprocessor token; "#-1" yields just "#", and "-1" then scans on its own.
void TSynMooCodeSyn::AsciiCharProc()
{
    fTokenID = tkPreprocessor;
    ++Run;
    while (fLine[Run] >= u'0' && fLine[Run] <= u'9')
        ++Run;
}

// "$1F" scans as one number. From NumberProc this starts at the 'x', so the ++Run steps over it:
// "0x1F" gives '0' in NumberProc, then "x1F" here.
void TSynMooCodeSyn::IntegerProc()
{
    fTokenID = tkNumber;
    ++Run;
    while (isHexDigit(fLine[Run]))
        ++Run;
}

void TSynMooCodeSyn::NumberProc()
{
    fTokenID = tkNumber;
    ++Run;
    while (isNumberChar(fLine[Run])) {
        const char16_t c = fLine[Run];
        // "1..5" ends the number at "1", so the range dots are left for the following scanners.
        if (c == u'.' && fLine[Run + 1] == u'.')
            break;
        if (c == u'x') {
            IntegerProc();
            break;
        }
        ++Run;
    }
}

void TSynMooCodeSyn::IdentProc()
{
    // The dispatching code unit belongs to the token even if IdentifierChars
    // lacks it, so every token moves the scan on.
    ++Run;
    while (isIdent(fLine[Run]))
        ++Run;
    // The lookup covers the whole token, the first unit included, so "EndIf" becomes tkKey.
    fTokenID = isKeyword(QStringView(fLine + fTokenPos, Run - fTokenPos)) ? tkKey : tkIdentifier;
}

void TSynMooCodeSyn::VerbProc()
{
    fTokenID = tkVerb;
    // The do-while always takes the ':' itself, so a lone ":" is still a one-unit verb token;
    // ":tell" or ":a+b" run to the first non-verb character.
    do
        ++Run;
    while (isVerbChar(fLine[Run]));
}

void TSynMooCodeSyn::PropertyProc()
{
    fTokenID = tkProperty;
    // The dot is taken first; digits count too, so ".5" and ".name" are both property tokens.
    do
        ++Run;
    while (isPropertyChar(fLine[Run]));
}

void TSynMooCodeSyn::UnknownProc()
{
    fTokenID = tkUnknown;
    ++Run;
}

void TSynMooCodeSyn::StringProc()
{
    fTokenID = tkString;
    // Run + 2 is read only when Run + 1 is a quote, so never past the NUL.
    if (isStringDelim(fLine[Run + 1]) && isStringDelim(fLine[Run + 2]))
        Run += 2;
    // The closer is the delimiter actually found, so under sdSingleAndDoubleQuote a string opened
    // by ' closes only at '.
    const char16_t closeChar = fLine[Run];
    // The first pass steps over the opener. For "" the while test then sees the closing quote at
    // Run 1, and the step below leaves Run at 2.
    do {
        const char16_t c = fLine[Run];
        if (c == 0)
            break;
        // Unless multi-line strings are on, an unclosed string ends before CR or LF, so the line
        // break keeps its own token.
        if ((c == u'\r' || c == u'\n') && !FStringMultiLine)
            break;
        // A backslash takes the next unit along, so \" does not close the string.
        if (c == u'\\') {
            ++Run;
            // A backslash at the end of the line must not step over the terminator.
            if (fLine[Run] == 0)
                break;
        }
        ++Run;
    } while (fLine[Run] != closeChar);
    // The closer belongs to the token; a string cut off by NUL leaves Run on the terminator for
    // NullProc.
    if (fLine[Run] != 0)
        ++Run;
}

void TSynMooCodeSyn::commentBody(char16_t closer1, char16_t closer2)
{
    // Returning at a line break without a closer leaves fRange set, so the next line enters
    // continueComment.
    for (;;) {
        const char16_t c = fLine[Run];
        if (c == 0 || c == u'\r' || c == u'\n')
            return;
        if (c == closer1 && fLine[Run + 1] == closer2) {
            fRange = rsUnKnown;
            Run += 2;
            return;
        }
        ++Run;
    }
}

void TSynMooCodeSyn::continueComment(char16_t closer1, char16_t closer2)
{
    // A line-break or NUL unit at the resume point becomes its own token before any comment text
    // is scanned.
    switch (fLine[Run]) {
    case 0: NullProc(); return;
    case u'\n': LFProc(); return;
    case u'\r': CRProc(); return;
    default: break;
    }
    fTokenID = tkComment;
    do {
        if (fLine[Run] == closer1) {
            // A zero closer2 means a one-unit closer, as with PasStyleProc's '}'; no scanner here
            // sets rsPasStyle, so that range only arrives through SetRange.
            if (closer2 == 0) {
                fRange = rsUnKnown;
                ++Run;
                return;
            }
            if (fLine[Run + 1] == closer2) {
                fRange = rsUnKnown;
                Run += 2;
                return;
            }
        }
        ++Run;
    } while (!IsLineEnd(Run));
}

void TSynMooCodeSyn::AnsiProc()
{
    continueComment(u'*', u')');
}

void TSynMooCodeSyn::PasStyleProc()
{
    continueComment(u'}', 0);
}

void TSynMooCodeSyn::CStyleProc()
{
    continueComment(u'*', u'/');
}

void TSynMooCodeSyn::RoundOpenProc()
{
    fTokenID = tkSymbol;
    ++Run;
    // Without csAnsiStyle, '(' is a plain one-unit symbol.
    if (!fComments.Contains(csAnsiStyle))
        return;
    if (fLine[Run] == u'*') {
        fTokenID = tkComment;
        fRange = rsAnsi;
        ++Run;
        commentBody(u'*', u')');
    } else if (fLine[Run] == u'.') {
        ++Run;
    }
}

void TSynMooCodeSyn::SlashProc()
{
    fTokenID = tkSymbol;
    ++Run;
    if (fLine[Run] == u'/' && fComments.Contains(csCPPStyle)) {
        fTokenID = tkComment;
        ++Run;
        while (!IsLineEnd(Run))
            ++Run;
    } else if (fLine[Run] == u'*' && fComments.Contains(csCStyle)) {
        fTokenID = tkComment;
        fRange = rsCStyle;
        ++Run;
        commentBody(u'*', u'/');
    }
}

void TSynMooCodeSyn::PointCommaProc()
{
    fTokenID = tkSymbol;
    ++Run;
    // Under asm or BASIC comment style a ';' turns the rest of the line into a comment; otherwise
    // it is a one-unit symbol.
    if (fComments.Contains(csAsmStyle) || fComments.Contains(csBasStyle)) {
        fTokenID = tkComment;
        fRange = rsUnKnown;
        while (!IsLineEnd(Run))
            ++Run;
    }
}

// String and keyword attributes come through GetDefaultAttribute indices; the preprocessor
// attribute has no such index, so it and the symbol attribute are reached through their accessors.
void ConfigureMooSyn(TSynMooCodeSyn& syn)
{
    if (TSynHighlighterAttributes* a = syn.GetDefaultAttribute(SYN_ATTR_STRING))
        a->SetForeground(TColor::Rgb(255, 255, 0));
    if (TSynHighlighterAttributes* a = syn.GetDefaultAttribute(SYN_ATTR_KEYWORD))
        a->SetForeground(TColor::Rgb(0, 255, 255));
    if (TSynHighlighterAttributes* a = syn.PreprocessorAttri())
        a->SetForeground(TColor::Rgb(250, 128, 114));
    if (TSynHighlighterAttributes* a = syn.SymbolAttri()) {
        a->SetForeground(TColor::Rgb(245, 245, 220));
        a->SetStyle({fsBold});
    }
    // With double quotes as the only delimiter, a single quote no longer opens a string and scans
    // as tkUnknown.
    syn.SetStringDelim(sdDoubleQuote);
    syn.SetDetectPreprocessor(true);
}

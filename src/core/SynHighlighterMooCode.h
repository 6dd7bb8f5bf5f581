#pragma once
// The MOO code scanner: keywords, object numbers (#12), verb calls (:name),
// property references (.name), list braces, numbers and strings. One instance
// is shared by every editor; it holds the scan state of one line at a time.
#include <QStringList>
#include <bitset>
#include <functional>

#include "SynHighlighterBase.h"

enum TtkTokenKind {
    tkComment = 0,
    tkIdentifier = 1,
    tkKey = 2,
    tkNull = 3,
    tkNumber = 4,
    tkPreprocessor = 5,
    tkSpace = 6,
    tkString = 7,
    tkSymbol = 8,
    tkVerb = 9,
    tkProperty = 10,
    tkList = 11,
    tkUnknown = 12,
};

// rsAnsi, rsPasStyle and rsCStyle: the line starts inside such a comment;
// any other value: in ordinary code.
enum TRangeState : int {
    rsANil = 0,
    rsAnsi = 1,
    rsPasStyle = 2,
    rsCStyle = 3,
    rsUnKnown = 4,
};

enum TCommentStyle {
    csAnsiStyle = 0,
    csPasStyle = 1,
    csCStyle = 2,
    csAsmStyle = 3,
    csBasStyle = 4,
    csCPPStyle = 5,
};
using TCommentStyles = TSet<TCommentStyle>;

enum TStringDelim {
    sdSingleQuote = 0,
    sdDoubleQuote = 1,
    sdSingleAndDoubleQuote = 2,
};

using TGetTokenAttributeEvent = std::function<void(TSynHighlighterAttributes* attribute)>;

inline constexpr char16_t cDefaultIdentChars[] = u"_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

class TSynMooCodeSyn : public TSynCustomHighlighter {
    Q_OBJECT
public:
    explicit TSynMooCodeSyn(QObject* AOwner = nullptr);
    ~TSynMooCodeSyn() override;

    static QString GetLanguageName();
    static QString GetFriendlyLanguageName();

    TSynHighlighterAttributes* GetDefaultAttribute(int Index) const override;
    bool GetEol() const override;
    qintptr GetRange() const override;
    TtkTokenKind GetTokenID() const { return fTokenID; }
    TSynHighlighterAttributes* GetTokenAttribute() override;
    int GetTokenKind() const override;
    bool IsKeyword(const QString& AKeyword) const override;
    void Next() override;
    // Values outside TRangeState are stored as rsUnKnown (both mean ordinary code).
    void SetRange(qintptr Value) override;
    void ResetRange() override;
    bool IsIdentChar(QChar AChar) const override;
    bool IsWordBreakChar(QChar AChar) const override;
    bool IsStringDelim(QChar aChar) const { return isStringDelim(aChar.unicode()); }

    TSynHighlighterAttributes* CommentAttri() const { return fCommentAttri; }
    void SetCommentAttri(TSynHighlighterAttributes* Value) { fCommentAttri = Value; }
    TSynHighlighterAttributes* IdentifierAttri() const { return fIdentifierAttri; }
    void SetIdentifierAttri(TSynHighlighterAttributes* Value) { fIdentifierAttri = Value; }
    TSynHighlighterAttributes* KeyAttri() const { return fKeyAttri; }
    void SetKeyAttri(TSynHighlighterAttributes* Value) { fKeyAttri = Value; }
    TSynHighlighterAttributes* NumberAttri() const { return fNumberAttri; }
    void SetNumberAttri(TSynHighlighterAttributes* Value) { fNumberAttri = Value; }
    TSynHighlighterAttributes* PreprocessorAttri() const { return fPreprocessorAttri; }
    void SetPreprocessorAttri(TSynHighlighterAttributes* Value) { fPreprocessorAttri = Value; }
    TSynHighlighterAttributes* SpaceAttri() const { return fSpaceAttri; }
    void SetSpaceAttri(TSynHighlighterAttributes* Value) { fSpaceAttri = Value; }
    TSynHighlighterAttributes* StringAttri() const { return fStringAttri; }
    void SetStringAttri(TSynHighlighterAttributes* Value) { fStringAttri = Value; }
    TSynHighlighterAttributes* SymbolAttri() const { return fSymbolAttri; }
    void SetSymbolAttri(TSynHighlighterAttributes* Value) { fSymbolAttri = Value; }

    TCommentStyles Comments() const { return fComments; }
    void SetComments(TCommentStyles Value);
    // Stored only; the scanner does not consult it.
    bool DetectPreprocessor() const { return fDetectPreprocessor; }
    void SetDetectPreprocessor(bool Value);
    QString IdentifierChars() const { return fIdentChars; }
    void SetIdentifierChars(const QString& Value);
    // Saved settings carry IdentifierChars only when it differs from the default.
    bool IsIdentifierCharsStored() const;
    TStringDelim StringDelim() const { return fStringDelim; }
    void SetStringDelim(TStringDelim Value) { fStringDelim = Value; }
    const TGetTokenAttributeEvent& OnGetTokenAttribute() const { return fOnGetTokenAttribute; }
    void SetOnGetTokenAttribute(TGetTokenAttributeEvent Value) { fOnGetTokenAttribute = std::move(Value); }
    bool StringMultiLine() const { return FStringMultiLine; }
    void SetStringMultiLine(bool Value) { FStringMultiLine = Value; }

    // The keyword list, sorted without regard to letter case.
    const QStringList& KeyWords() const { return fKeyWords; }

private:
    bool isStringDelim(char16_t c) const
    {
        switch (fStringDelim) {
        case sdSingleQuote: return c == u'\'';
        case sdDoubleQuote: return c == u'"';
        case sdSingleAndDoubleQuote: return c == u'\'' || c == u'"';
        }
        return false;
    }
    bool isIdent(char16_t c) const { return fIdentSet.test(c); }
    bool isKeyword(QStringView word) const;

    void AnsiProc();
    void AsciiCharProc();
    void CRProc();
    void CStyleProc();
    void IdentProc();
    void IntegerProc();
    void LFProc();
    void NullProc();
    void NumberProc();
    void PasStyleProc();
    void PointCommaProc();
    void PropertyProc();
    void RoundOpenProc();
    void SlashProc();
    void SpaceProc();
    void StringProc();
    void UnknownProc();
    void VerbProc();
    // The rest of a comment just opened on this line: up to its closer
    // (included, range back to rsUnKnown) or to NUL, CR or LF.
    void commentBody(char16_t closer1, char16_t closer2);
    // A line that starts inside a comment; closer2 == 0 for a one-unit closer.
    void continueComment(char16_t closer1, char16_t closer2);

    QString fIdentChars;
    TRangeState fRange = rsUnKnown;
    TtkTokenKind fTokenID = tkNull;
    TSynHighlighterAttributes* fCommentAttri = nullptr;
    TSynHighlighterAttributes* fIdentifierAttri = nullptr;
    TSynHighlighterAttributes* fKeyAttri = nullptr;
    TSynHighlighterAttributes* fNumberAttri = nullptr;
    TSynHighlighterAttributes* fPreprocessorAttri = nullptr;
    TSynHighlighterAttributes* fSpaceAttri = nullptr;
    TSynHighlighterAttributes* fStringAttri = nullptr;
    TSynHighlighterAttributes* fSymbolAttri = nullptr;
    QStringList fKeyWords;
    TCommentStyles fComments;
    TStringDelim fStringDelim = sdSingleQuote;
    bool fDetectPreprocessor = false;
    TGetTokenAttributeEvent fOnGetTokenAttribute;
    bool FStringMultiLine = false;
    TSynHighlighterAttributes* fVerbAttr = nullptr;
    TSynHighlighterAttributes* fPropAttr = nullptr;
    TSynHighlighterAttributes* fListAttr = nullptr;

    // fIdentChars as a lookup over all code units, rebuilt when it changes.
    std::bitset<65536> fIdentSet;
};

// The settings the main window applies right after creating its highlighter.
void ConfigureMooSyn(TSynMooCodeSyn& syn);

// The MOO scanner on arbitrary lines. Each line lives in a buffer of exactly
// length + 1 code units (the last one the terminator), so AddressSanitizer
// reports any read past the terminator. Checked on every step: Next moves the
// scan on by at least one code unit and the line ends within length + 1 calls.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "SynHighlighterMooCode.h"

namespace {

#define CHECK(cond)                                                                   \
    do {                                                                              \
        if (!(cond)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                  \
        }                                                                             \
    } while (0)

void scanBuffer(TSynMooCodeSyn& syn, const char16_t* buf, int len, int lineNumber)
{
    syn.SetLine(buf, len, lineNumber);
    int calls = 1;
    CHECK(syn.GetTokenPos() == 0);
    while (!syn.GetEol()) {
        const int start = syn.GetTokenPos();
        const int run = syn.GetRun();
        CHECK(run > start);
        CHECK(run <= len);
        CHECK(syn.GetTokenKind() >= tkComment && syn.GetTokenKind() <= tkUnknown);
        CHECK(syn.GetToken().size() == run - start);
        syn.GetTokenAttribute();
        syn.Next();
        ++calls;
        CHECK(syn.GetTokenPos() == run);
        CHECK(syn.GetRun() >= run + 1);
        CHECK(calls <= len + 1);
    }
    CHECK(syn.GetRun() == len + 1);
    CHECK(syn.GetTokenID() == tkNull);
    CHECK(syn.GetTokenAttribute() == nullptr);
    CHECK(syn.GetRange() >= rsANil && syn.GetRange() <= rsUnKnown);
}

// Scans the lines one after another as an editor does, carrying the range.
void scanLines(TSynMooCodeSyn& syn, const std::vector<std::vector<char16_t>>& lines, qintptr startRange)
{
    if (startRange < 0)
        syn.ResetRange();
    else
        syn.SetRange(startRange);
    int lineNumber = 0;
    for (const std::vector<char16_t>& line : lines) {
        const int len = int(line.size());
        std::unique_ptr<char16_t[]> buf(new char16_t[size_t(len) + 1]);
        for (int i = 0; i < len; ++i)
            buf[i] = line[i];
        buf[len] = 0;
        const qintptr range = syn.GetRange();
        syn.SetRange(range);
        scanBuffer(syn, buf.get(), len, lineNumber++);
    }
}

TSynMooCodeSyn& scanner()
{
    static TSynMooCodeSyn* syn = new TSynMooCodeSyn;
    return *syn;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t cfg = data[0];
    const uint8_t rangeByte = data[1];
    data += 2;
    size -= 2;

    // Code units from byte pairs (lone surrogates, NUL, CR and LF all occur);
    // U+FFFF separates lines.
    std::vector<std::vector<char16_t>> lines(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t u = char16_t(data[i] | (data[i + 1] << 8));
        if (u == 0xFFFF)
            lines.emplace_back();
        else
            lines.back().push_back(u);
    }
    // The same bytes one per code unit, as the program reads server text.
    std::vector<std::vector<char16_t>> latin1(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            latin1.emplace_back();
        else
            latin1.back().push_back(char16_t(data[i]));
    }

    TSynMooCodeSyn& syn = scanner();
    const QString defaultIdent = QStringView(cDefaultIdentChars).toString();
    if (cfg & 0x80) {
        // Odd identifier sets, NUL and quotes included, must not unbalance the scan.
        QString extra = defaultIdent;
        extra += QChar(0);
        extra += QStringLiteral(".\"'\\\r\n#:{");
        extra += QChar(0xD800);
        syn.SetIdentifierChars(extra);
    } else {
        syn.SetIdentifierChars(defaultIdent);
    }
    const qintptr startRange = (rangeByte & 0x80) ? -1 : qintptr(rangeByte % 7) - 1; // -1 .. 5

    const TCommentStyles commentSets[] = {
        TCommentStyles(),
        TCommentStyles{csAnsiStyle, csPasStyle, csCStyle, csAsmStyle, csBasStyle, csCPPStyle},
        TCommentStyles::FromBits(cfg & 0x3F),
    };
    for (const TCommentStyles& comments : commentSets) {
        syn.SetComments(comments);
        for (TStringDelim delim : {sdSingleQuote, sdDoubleQuote, sdSingleAndDoubleQuote}) {
            syn.SetStringDelim(delim);
            for (bool multiLine : {false, true}) {
                syn.SetStringMultiLine(multiLine);
                scanLines(syn, lines, startRange);
                scanLines(syn, latin1, startRange);
            }
        }
    }

    // The QString entry point as the editor adapter uses it.
    syn.ResetRange();
    QString text;
    for (const std::vector<char16_t>& line : lines) {
        text = QStringView(line.data(), qsizetype(line.size())).toString();
        syn.SetLine(text, 0);
        int calls = 1;
        while (!syn.GetEol()) {
            syn.Next();
            CHECK(++calls <= text.size() + 1);
        }
    }
    return 0;
}

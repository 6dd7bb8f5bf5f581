#pragma once
// The style in which received text is appended to the terminal pane, driven by
// the SGR ("m") control sequences of ECMA-48 that the stream decoder reports.
#include <QChar>
#include <QStringList>
#include <QtGlobal>

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct OutputStyle {
    quint32 mycolor;     // background, 0xRRGGBB; only a reset writes it
    quint32 myfontcolor; // text colour, 0xRRGGBB
    int myfontStyle;     // TFontStyle flags

    OutputStyle();

    // Black background, white text, no style flags.
    void ResetStyle();

    // Applies the parameters of a control sequence that ended with `cmd`.
    // Only "m" changes anything; see the table in the .cpp.
    void ProcessEscape(QChar cmd, const QStringList& escparams);

    // The colour of SGR code 30 + index (0..7); any other index gives white.
    static quint32 ColorTableEntry(int index);
};

#pragma once
// The replace step of Find and Replace, kept apart from the dialog and the
// editor: text, selection and options in; text and caret out.
//
// Offsets count the characters of the text as it is given, so a CR LF pair
// counts two and an LF one; the editor hands over its text with one LF per line
// break and gets its caret back in the same terms.
#include <QLocale>
#include <QString>

class TextReplace {
public:
    enum class Mode {
        Selection, // only inside the selection (whatever replaceAll says)
        All,       // the whole text except its first line
        FromCaret, // from the caret (or the start of the selection) to the end
    };

    // ---- in ----
    QString text;
    int selStart = 0;  // start of the selection, or the caret
    int selLength = 0; // 0: no selection
    QString findText;
    QString replaceText;
    bool useSelection = false;
    bool replaceAll = false;
    bool caseSensitive = false;
    // Without caseSensitive, text and find text are compared in their upper-case
    // forms under this locale (the user's by default).
    QLocale locale = QLocale::system();

    Mode mode() const;

    // ---- out ----
    struct Result {
        QString text;     // the whole text afterwards
        int caret = 0;    // where the caret goes; no selection afterwards
        int replaced = 0; // occurrences replaced
    };
    // An empty find text changes nothing and leaves the caret at selStart.
    Result Run() const;

    // ---- pieces, for callers and tests ----
    // Every CR LF, lone CR and lone LF becomes one LF.
    static QString NormaliseBreaks(const QString& text);

    // Replaces occurrences of find in w, from left to right without overlapping:
    // every one with all, else the first. After a match the search goes on behind
    // it in the text as it was, so inserted text is never searched again. The
    // replacement goes in exactly as given. count, when given, receives how many.
    static QString ReplaceIn(const QString& w, const QString& find, const QString& replacement, bool all,
                             bool caseSensitive, const QLocale& locale, int* count = nullptr);
};

#pragma once
// The decoder of the bytes a MOO server sends: telnet commands (RFC 854),
// ECMA-48 escape sequences, ordinary text and the lines it is made of. It
// never touches a widget; everything it finds goes to a DecoderSink.
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The text that ends a dump's recording (its own last line) and a fetch's reply.
inline constexpr QLatin1StringView kFinishedMarker("***finished***");

class DecoderSink {
public:
    virtual ~DecoderSink();
    // The three-byte telnet reply, to be written at once on the socket.
    virtual void SendTelnet(const QByteArray& reply) = 0;
    // One line for the debug pane.
    virtual void AddDebug(const QString& msg) = 0;
    // Pending text to append to the terminal pane; never called with empty text.
    virtual void FlushText(const QString& pending) = 0;
    // A control sequence ended with the letter `cmd`.
    virtual void ProcessEscape(QChar cmd, const QStringList& escparams) = 0;
    // A completed line, without its line feed and trailing chars of code <= 32.
    virtual void ExamineLine(const QString& line) = 0;
    // The capture text now ends with the finished marker.
    virtual void ProcessDump() = 0;
};

class StreamDecoder {
public:
    explicit StreamDecoder(DecoderSink& sink);

    // Decodes one received piece; each byte is the char of the same code
    // (ISO 8859-1). `now` is the moment the piece was read, stored as lastdata
    // for its text. Does not flush at the end: the caller does.
    // A piece fed from inside a sink callback waits until the piece being
    // decoded is finished, so text is always decoded in the received order.
    void Feed(const char* data, qsizetype size, qint64 now);
    void Feed(const QByteArray& piece, qint64 now);

    // The per-character state machine; lastdata is set to piecetime.
    void AddChar(QChar c);

    // Hands the pending text to the sink, if there is any, and empties it.
    void Flush();

    // While the examiner runs: the line it was given is not shown in the
    // terminal, or shown as text. Only lines held back can be kept out:
    // those that begin "#$" (protocol lines), and every line while
    // holdLines is set (a text the server sends for editing).
    void HideLine();
    void ShowLineAs(const QString& text);
    bool holdLines = false;
    // Lines that begin with this are held too: the replies to the program's
    // own evaluations ("=> {\"tw-...").
    QString replyPrefix;

    // Stops decoding the piece being fed after the current character (used when
    // a reply could not be sent and the connection was closed).
    void AbandonPiece();

    bool isIAT = false;     // a telnet command is being read (255 seen)
    char16_t iatCMD = 0;    // the command code that followed 255
    int optioncount = 0;    // 1 while the option byte of WILL/WONT/DO/DONT is awaited
    bool isSB = false;      // a subnegotiation (255 250 ... 255 240) is being read
    bool sbIAC = false;     // ... and its last byte was 255
    int sbOption = -1;      // its option byte, -1 until read
    qsizetype sbLength = 0; // its data bytes so far
    bool isEsc = false;     // an escape sequence is being read (27 seen)
    bool isCSI = false;     // ... and it is a control sequence ("[" followed)
    QString myparam;        // digits of the parameter being read
    QStringList escparams;  // parameters read so far
    QString currenttext;    // text not yet flushed to the terminal pane
    QString thisline;       // text since the last line feed
    QString lastline;       // the line completed last, without its line feed
    qint64 lastdata;        // moment of the last ordinary text character
    bool capture = false;   // dump capture running
    QString captureList;    // captured text
    qint64 piecetime;       // the `now` of the piece being decoded

private:
    struct HeldPiece {
        QByteArray bytes;
        qint64 now;
    };

    void feedPiece(const char* data, qsizetype size, qint64 now);
    void answerOption(char16_t option);
    void subnegotiation(char16_t u);
    void beginLine(char16_t first);
    void settleHold();
    bool mayBeHeldLine() const;
    void sendReply(char16_t command, char16_t option);

    DecoderSink& m_sink;
    bool m_feeding = false;
    bool m_abandon = false;
    QList<HeldPiece> m_held;
    QString m_line; // reused for the trimmed line handed to the examiner
    // A line held back from the pending text until the examiner has seen it.
    bool m_holding = false;
    bool m_tentative = false; // held for its "#": shown once it is not "#$"
    QString m_heldLine;
    bool m_examining = false;
    bool m_hide = false;
    std::optional<QString> m_showAs;
};

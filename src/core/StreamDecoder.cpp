#include "StreamDecoder.h"

#include <algorithm>

#include "Clock.h"

#include <QLatin1StringView>

namespace {

// RFC 854 command codes.
constexpr char16_t kIAC = 255;
constexpr char16_t kWILL = 251;
constexpr char16_t kWONT = 252;
constexpr char16_t kDO = 253;
constexpr char16_t kDONT = 254;
constexpr char16_t kSB = 250; // subnegotiation begins
constexpr char16_t kSE = 240; // ... and ends
constexpr qsizetype kMaxSubnegotiation = 64 * 1024;
// A property value can be megabytes long and its reply still one line.
constexpr qsizetype kMaxHeldLine = 64 * 1024 * 1024;
constexpr char16_t kEsc = 27;
constexpr char16_t kLF = 10;

// The one option the client refuses when the server offers it.
constexpr char16_t kRefusedOption = 42;


QString doOptionName(char16_t option)
{
    switch (option) {
    case 24: return QStringLiteral("Terminal Type");         // RFC 1091
    case 31: return QStringLiteral("Negotiate Window Size"); // RFC 1073
    case 34: return QStringLiteral("Linemode");              // RFC 1184
    default: return QString::number(option);
    }
}

// The bytes that end a run of plain text in the fast path of Feed.
constexpr bool endsTextRun(uchar b)
{
    return b == kIAC || b == kEsc || b == kLF;
}

// Restores the feeding flag even if a sink callback unwinds.
class FeedingScope {
public:
    explicit FeedingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FeedingScope() { m_flag = false; }
    FeedingScope(const FeedingScope&) = delete;
    FeedingScope& operator=(const FeedingScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

DecoderSink::~DecoderSink() = default;

StreamDecoder::StreamDecoder(DecoderSink& sink)
    : lastdata(Clock::ZeroDateTime()), piecetime(Clock::ZeroDateTime()), m_sink(sink)
{
}

void StreamDecoder::Feed(const QByteArray& piece, qint64 now)
{
    Feed(piece.constData(), piece.size(), now);
}

void StreamDecoder::Feed(const char* data, qsizetype size, qint64 now)
{
    if (size <= 0)
        return;
    if (m_feeding) {
        // A callback let more bytes in (a modal dialog, say): they are newer
        // than the rest of the piece in hand, so they wait for it.
        m_held.append(HeldPiece{QByteArray(data, size), now});
        return;
    }
    FeedingScope scope(m_feeding);
    feedPiece(data, size, now);
    while (!m_held.isEmpty()) {
        const HeldPiece next = m_held.takeFirst();
        feedPiece(next.bytes.constData(), next.bytes.size(), next.now);
    }
}

void StreamDecoder::feedPiece(const char* data, qsizetype size, qint64 now)
{
    piecetime = now;
    m_abandon = false;
    const uchar* p = reinterpret_cast<const uchar*>(data);
    const uchar* const end = p + size;
    while (p < end) {
        // Plain text outside any command, sequence or capture is appended in
        // runs; this is what AddChar does per character, only faster. State is
        // read afresh each time round, since any callback may have changed it.
        if (!isIAT && !isEsc && !capture && !isSB) {
            const uchar* q = p;
            while (q < end && !endsTextRun(*q))
                ++q;
            if (q != p) {
                const QLatin1StringView run(reinterpret_cast<const char*>(p), q - p);
                lastdata = piecetime;
                if (thisline.isEmpty())
                    beginLine(char16_t(*p));
                thisline.append(run);
                if (m_holding) {
                    m_heldLine.append(run);
                    settleHold();
                } else {
                    currenttext.append(run);
                }
                p = q;
                continue;
            }
        }
        AddChar(QChar(char16_t(*p)));
        ++p;
        if (m_abandon)
            break;
    }
}

void StreamDecoder::beginLine(char16_t first)
{
    // Protocol lines begin "#$"; a held stretch holds every line.
    m_holding = holdLines || first == u'#' || (first == u'=' && !replyPrefix.isEmpty());
    m_tentative = !holdLines;
}

void StreamDecoder::settleHold()
{
    // Not "#$" after all, or too long to be a protocol line: shown as it comes.
    if (m_tentative && (!mayBeHeldLine() || m_heldLine.size() > kMaxHeldLine)) {
        currenttext.append(m_heldLine);
        m_heldLine.resize(0);
        m_holding = false;
    }
}

bool StreamDecoder::mayBeHeldLine() const
{
    if (thisline.startsWith(u'#'))
        return thisline.size() < 2 || thisline.at(1) == u'$';
    const qsizetype n = std::min(thisline.size(), replyPrefix.size());
    return !replyPrefix.isEmpty() && QStringView(thisline).first(n) == QStringView(replyPrefix).first(n);
}

void StreamDecoder::HideLine()
{
    if (m_examining)
        m_hide = true;
}

void StreamDecoder::ShowLineAs(const QString& text)
{
    if (m_examining)
        m_showAs = text;
}

void StreamDecoder::subnegotiation(char16_t u)
{
    if (sbIAC) {
        sbIAC = false;
        if (u == kSE) {
            isSB = false;
            m_sink.AddDebug(QStringLiteral("SB %1 (%2 bytes)").arg(sbOption).arg(sbLength));
            return;
        }
        if (u != kIAC) {
            // A command inside the data: the subnegotiation was cut short.
            isSB = false;
            m_sink.AddDebug(QStringLiteral("SB %1 cut short after %2 bytes").arg(sbOption).arg(sbLength));
            isIAT = true;
            optioncount = 0;
            AddChar(QChar(u));
            return;
        }
        // 255 255: a data byte 255.
    } else if (u == kIAC) {
        sbIAC = true;
        return;
    }
    if (sbOption < 0) {
        sbOption = u;
        return;
    }
    ++sbLength;
    // A subnegotiation is a few hundred bytes; one that never ends must not
    // swallow the session's text.
    if (sbLength > kMaxSubnegotiation) {
        isSB = false;
        m_sink.AddDebug(QStringLiteral("SB %1 longer than %2 bytes: the rest is text").arg(sbOption).arg(kMaxSubnegotiation));
    }
}

void StreamDecoder::AbandonPiece()
{
    m_abandon = true;
}

void StreamDecoder::AddChar(QChar c)
{
    const char16_t u = c.unicode();

    // 0. Inside a subnegotiation: its data is the option's, never text.
    if (isSB && !isIAT) {
        subnegotiation(u);
        return;
    }

    // 1. Inside a telnet command.
    if (isIAT) {
        if (optioncount <= 0) {
            if (u == kSB && !isSB) {
                isIAT = false;
                isSB = true;
                sbIAC = false;
                sbOption = -1;
                sbLength = 0;
                return;
            }
            iatCMD = u;
            optioncount = (u >= kWILL && u <= kDONT) ? 1 : 0;
            if (optioncount == 0) {
                isIAT = false;
                m_sink.AddDebug(QStringLiteral("Cmd=") + QString::number(u));
            }
        } else {
            isIAT = false;
            answerOption(u);
        }
        return;
    }

    // 2. A telnet command begins.
    if (u == kIAC) {
        isIAT = true;
        optioncount = 0;
        return;
    }

    // 3. An escape sequence begins; what came before keeps the old style.
    if (u == kEsc) {
        Flush();
        isEsc = true;
        isCSI = false;
        myparam.clear();
        escparams.clear();
        return;
    }

    // 4. Ordinary text.
    if (!isEsc) {
        lastdata = piecetime;
        if (capture) {
            captureList.append(c);
            if (captureList.endsWith(kFinishedMarker, Qt::CaseInsensitive))
                m_sink.ProcessDump();
        }
        if (u == kLF) {
            if (holdLines && !m_holding) // an empty line of a held stretch
                m_holding = true;
            // Swapping keeps thisline's buffer for the next line.
            lastline.swap(thisline);
            thisline.resize(0);
            qsizetype n = lastline.size();
            while (n > 0 && lastline.at(n - 1).unicode() <= 32)
                --n;
            m_line.resize(0);
            m_line.append(QStringView(lastline).first(n));
            // A copy, so the callback may feed or change anything.
            const QString line = m_line;
            m_hide = false;
            m_showAs.reset();
            m_examining = true;
            m_sink.ExamineLine(line);
            m_examining = false;
            if (m_holding) {
                // The examiner has decided what of a held line is shown.
                m_holding = false;
                if (!m_hide) {
                    currenttext.append(m_showAs ? *m_showAs : m_heldLine);
                    currenttext.append(c);
                } else if (capture && captureList.size() > lastline.size() && captureList.endsWith(u'\n')
                           && QStringView(captureList).chopped(1).endsWith(lastline)) {
                    // Not the dump's: a recording holds only what the terminal shows.
                    captureList.chop(lastline.size() + 1);
                }
                m_heldLine.resize(0);
            } else {
                currenttext.append(c);
            }
            m_hide = false;
            m_showAs.reset();
            return;
        }
        if (thisline.isEmpty())
            beginLine(u);
        thisline.append(c);
        if (m_holding) {
            m_heldLine.append(c);
            settleHold();
        } else {
            currenttext.append(c);
        }
        return;
    }

    // 5. Inside a control sequence (ECMA-48 CSI).
    if (isCSI) {
        if (u >= u'0' && u <= u'9') {
            myparam.append(c);
        } else if (u == u';') {
            escparams.append(myparam);
            myparam.clear();
        } else if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            escparams.append(myparam);
            myparam.clear();
            isEsc = false;
            isCSI = false;
            const QStringList params = escparams;
            m_sink.ProcessEscape(c, params);
        }
        // anything else inside the sequence is skipped
        return;
    }

    // 6. Right after the escape character: only "[" goes on.
    if (u == u'[')
        isCSI = true;
    else
        isEsc = false; // c is dropped
}

void StreamDecoder::answerOption(char16_t option)
{
    const char16_t command = iatCMD;
    const QString x = QString::number(option);
    switch (command) {
    case kWILL:
        m_sink.AddDebug(QStringLiteral("WILL ") + x);
        sendReply(option == kRefusedOption ? kDONT : kDO, option);
        break;
    case kWONT:
        m_sink.AddDebug(QStringLiteral("WON'T ") + x);
        sendReply(kDONT, option);
        break;
    case kDO:
        m_sink.AddDebug(QStringLiteral("DO ") + doOptionName(option));
        sendReply(kWILL, option);
        break;
    case kDONT:
        m_sink.AddDebug(QStringLiteral("DON'T ") + x);
        sendReply(kWONT, option);
        break;
    default:
        break; // only reachable if the state was changed from outside
    }
}

void StreamDecoder::sendReply(char16_t command, char16_t option)
{
    QByteArray reply(3, '\0');
    reply[0] = char(kIAC);
    reply[1] = char(command);
    reply[2] = char(uchar(option));
    m_sink.SendTelnet(reply);
}

void StreamDecoder::Flush()
{
    if (currenttext.isEmpty())
        return;
    // Taken out before the call, so text the callback adds is not lost.
    QString pending;
    pending.swap(currenttext);
    m_sink.FlushText(pending);
    // Give the buffer back for the next text, unless the sink kept it.
    if (currenttext.isEmpty() && pending.isDetached()) {
        pending.resize(0);
        currenttext.swap(pending);
    }
}

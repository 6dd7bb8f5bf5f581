#pragma once
// The dump of an object ("@dump obj"): every character after the command left
// is recorded by the decoder, up to the dump's own last line (the marker) or a
// silence; the recording then splits into one block per verb (SplitDump),
// each of which joins the verb list. Nothing of ours may leave meanwhile, or
// its reply would land inside the recording.
#include <QList>
#include <QString>

#include "DumpSplitter.h"

class StreamDecoder;

// What a dump makes happen outside it.
class DumpEffects {
public:
    virtual ~DumpEffects();
    // The command goes to the server now; false when there is no connection.
    virtual bool SendLine(const QString& line) = 0;
    virtual void AddDebug(const QString& line) = 0;
    virtual void Notice(const QString& text) = 0;
    // The recording ended: the Dump tab and one tab per block.
    virtual void DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks) = 0;
    // The verb list or the names changed.
    virtual void VerbListChanged() = 0;
};

class DumpCapture {
public:
    // What a dump asks of the router.
    class Host {
    public:
        virtual ~Host();
        // The name of obj is wanted; entry joins the verb list.
        virtual void AskName(const QString& obj) = 0;
        virtual void ListVerb(const QString& entry) = 0;
    };

    static constexpr int kQuietSeconds = 2;
    // A lagged server pauses inside a verb's listing for seconds.
    static constexpr int kQuietInBlockSeconds = 30;

    // The recording is the decoder's (capture, captureList, lastdata).
    DumpCapture(StreamDecoder& decoder, DumpEffects& effects, Host& host);

    void Start(const QString& obj, qint64 now);
    // The recording ends with the dump's own last line.
    void Marker(qint64 now);
    // A recording gone quiet ends.
    void Tick(qint64 now);
    bool Recording() const;

private:
    void End(qint64 now);

    StreamDecoder& m_decoder;
    DumpEffects& m_fx;
    Host& m_host;
    DumpBlockWatch m_watch;
};

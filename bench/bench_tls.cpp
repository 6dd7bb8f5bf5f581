// What TLS costs the window: the same 32 MiB of coloured MUD output received
// over a plain loopback connection and over TLS, in one run.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_tls
//
//   WindowFlood/Plain, WindowFlood/TLS: from connecting until the last line is in
//     the pane. MiB_per_s is the throughput; tls_over_plain (TLS only, when the
//     plain one ran first) is the share of the plain throughput TLS keeps; the
//     aim is at least 0.5. ready_reads counts the socket's readyRead signals per
//     flood: how finely the bytes reach the window.
// The server is a thread of this program on a raw socket; for TLS it speaks
// OpenSSL itself, with a self-signed certificate made at start, whose
// fingerprint is kept in the window's settings beforehand, as after the user
// trusted it once: no question is asked.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"
#include "IniFile.h"
#include "TerminalPane.h"
#include "TlsTrust.h"
#include "tarnwickmain.h"

namespace {

using namespace bench;

constexpr qsizetype kMiB = 1024 * 1024;

// A self-signed certificate and its key, as most MOOs that speak TLS have.
class SelfSigned {
public:
    SelfSigned()
    {
        key = EVP_RSA_gen(2048);
        cert = X509_new();
        if (!key || !cert)
            std::abort();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        if (X509_sign(cert, key, EVP_sha256()) == 0)
            std::abort();

        ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
            std::abort();

        // The fingerprint exactly as the window computes it.
        unsigned char* der = nullptr;
        const int len = i2d_X509(cert, &der);
        if (len <= 0)
            std::abort();
        fingerprint = TlsTrust::Fingerprint(
            QSslCertificate(QByteArray(reinterpret_cast<const char*>(der), len), QSsl::Der));
        OPENSSL_free(der);
    }
    ~SelfSigned()
    {
        SSL_CTX_free(ctx);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    SelfSigned(const SelfSigned&) = delete;
    SelfSigned& operator=(const SelfSigned&) = delete;

    SSL_CTX* ctx = nullptr;
    QString fingerprint;

private:
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

// Made once: an RSA key takes a while, and both runs of TLS share it.
SelfSigned& certificate()
{
    static SelfSigned c;
    return c;
}

// A server on the loopback interface that sends its bytes, then a line the
// bench waits for, to the first client (through TLS when given a context), and
// keeps the connection open until the client goes.
class LoopbackServer {
public:
    static constexpr const char* kLastLine = "end of the bench";

    LoopbackServer(QByteArray bytes, SSL_CTX* tls)
        : data(std::move(bytes))
        , ctx(tls)
    {
        // On a line of its own, whether the bytes end with a line break or not.
        data += "\r\n" + QByteArray(kLastLine) + "\r\n";
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        port = ntohs(a.sin_port);
        sender = std::thread([this] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            client = fd;
            char sink[4096];
            if (!ctx) {
                sendAll(fd, data);
                while (::recv(fd, sink, sizeof sink, 0) > 0)
                    ;
                return;
            }
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                {
                    const std::lock_guard<std::mutex> lock(cipherLock);
                    cipher = std::string(SSL_get_version(ssl)) + " " + SSL_CIPHER_get_name(SSL_get_current_cipher(ssl));
                }
                // In pieces as a server's output loop would write them; each becomes
                // records of at most 16 KiB anyway.
                constexpr int kPiece = 64 * 1024;
                for (qsizetype at = 0; at < data.size(); at += kPiece) {
                    const int n = int(std::min<qsizetype>(kPiece, data.size() - at));
                    if (SSL_write(ssl, data.constData() + at, n) != n)
                        break;
                }
                while (SSL_read(ssl, sink, sizeof sink) > 0)
                    ;
            } else {
                handshakeFailed = true;
            }
            ERR_clear_error();
            SSL_free(ssl);
        });
    }
    ~LoopbackServer()
    {
        ::shutdown(listener, SHUT_RDWR);
        if (client >= 0)
            ::shutdown(client, SHUT_RDWR);
        sender.join();
        if (client >= 0)
            ::close(client);
        ::close(listener);
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    quint16 Port() const { return port; }
    // Once the bytes are in: what the handshake agreed on.
    std::string Cipher() const
    {
        const std::lock_guard<std::mutex> lock(cipherLock);
        return cipher;
    }
    bool HandshakeFailed() const { return handshakeFailed; }

private:
    QByteArray data;
    SSL_CTX* ctx = nullptr;
    int listener = -1;
    std::atomic<int> client{-1};
    quint16 port = 0;
    mutable std::mutex cipherLock;
    std::string cipher;
    std::atomic<bool> handshakeFailed{false};
    std::thread sender;
};

// Connects the window to the server and runs the event loop until the last line
// is in the pane; false when it has not come within the time allowed.
bool receiveAll(TfrmTarnwickMain& w, const LoopbackServer& server, bool tls, int timeoutMs, int& readyReads)
{
    IniFile* ini = w.Settings();
    ini->WriteString(QStringLiteral("Connection"), QStringLiteral("Server"), server.Address());
    ini->WriteString(QStringLiteral("Connection"), QStringLiteral("TLS"), tls ? QStringLiteral("1") : QStringLiteral("0"));
    if (tls)
        ini->WriteString(QStringLiteral("Certificates"), QStringLiteral("127.0.0.1:%1").arg(server.Port()),
                         certificate().fingerprint);
    // After the window's own handler, which has read everything by then.
    readyReads = 0;
    QTcpSocket* socket = WindowParts(&w).client();
    const QMetaObject::Connection counting =
        QObject::connect(socket, &QIODevice::readyRead, socket, [&readyReads] { ++readyReads; });
    const auto stopCounting = qScopeGuard([&] { QObject::disconnect(counting); });
    w.ConnectWithSettings();
    const TerminalText& text = WindowParts(&w).terminal()->Text();
    auto done = [&] {
        const qint64 n = text.LineCount();
        return n >= 2 && text.LineLength(n - 2) == qint64(qstrlen(LoopbackServer::kLastLine)) &&
               text.Line(n - 2) == QLatin1String(LoopbackServer::kLastLine);
    };
    // Wakes the loop now and then, so that a refused certificate ends the wait.
    QTimer wake;
    wake.start(250);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs || server.HandshakeFailed())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop until 100 ms pass with under 2 % of a core used.
void untilAtRest()
{
    while (idle(100) > 0.002)
        ;
}

double plainMiBPerSecond = 0; // for the TLS run's ratio

void BM_WindowFlood(benchmark::State& state, bool tls)
{
    const QByteArray data = colouredOutput(32 * kMiB, 0);
    if (tls)
        certificate(); // the key is made outside the timing
    double seconds = 0;
    qint64 readyReads = 0;
    std::string cipher;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = newWindow();
        auto server = std::make_unique<LoopbackServer>(data, tls ? certificate().ctx : nullptr);
        untilAtRest();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        int reads = 0;
        const bool ok = receiveAll(*w, *server, tls, 120000, reads);
        seconds += double(clock.nsecsElapsed()) / 1e9;
        readyReads += reads;
        state.PauseTiming();
        cipher = server->Cipher();
        server.reset();
        w.reset();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError(tls ? "the TLS connection brought not every line (handshake or trust failed?)"
                                    : "not every line arrived");
            break;
        }
    }
    if (state.error_occurred())
        return;
    state.SetBytesProcessed(state.iterations() * data.size());
    const double rate = double(state.iterations()) * double(data.size()) / kMiB / seconds;
    state.counters["MiB_per_s"] = rate;
    state.counters["ready_reads"] = double(readyReads) / double(state.iterations());
    if (!tls) {
        plainMiBPerSecond = rate;
    } else {
        state.SetLabel(cipher);
        if (plainMiBPerSecond > 0)
            state.counters["tls_over_plain"] = rate / plainMiBPerSecond;
    }
}
// Plain first: the TLS run divides by its figure.
BENCHMARK_CAPTURE(BM_WindowFlood, Plain, false)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_WindowFlood, TLS, true)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv);
}

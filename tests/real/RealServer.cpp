/*
 * Connects the suite to one local MOO server and prepares it before any test runs. ReadAddress
 * must run first: it fills the address that Address, Port and Environment::SetUp read. Session
 * wraps a socket, cuts the incoming bytes into lines and pairs each batch of commands with a
 * numbered marker, so Converse can tell which output belongs to which batch. Environment::SetUp
 * logs in as the wizard through a Session, creates a Widget with three programmed verbs and
 * records its object number and the server version in the object returned by Made. The restart
 * helpers run the script named in TARNWICK_MOO_RESTART.
 */
#include "RealServer.h"

#include <QHostAddress>
#include <QProcess>
#include <cstdio>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

namespace RealServer {

namespace {

// Empty until ReadAddress accepts an address; Address and Port read it from here.
QString& address()
{
    static QString a;
    return a;
}

// Filled by Environment::SetUp; tests read it through Made.
Objects& made()
{
    static Objects o;
    return o;
}

} // namespace

QString Address()
{
    return address();
}

quint16 Port()
{
    return static_cast<quint16>(address().section(QLatin1Char(':'), 1).toUInt());
}

std::optional<QString> ReadAddress(int argc, char** argv)
{
    // The environment variable is read first and each "--server=" argument replaces it, so the
    // last one given wins; mid(9) skips the nine characters of "--server=".
    QString given = QString::fromLocal8Bit(qgetenv("TARNWICK_MOO_SERVER"));
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--server=")))
            given = arg.mid(9);
    }
    // An engaged result is the failure message; std::nullopt means the address was accepted.
    if (given.isEmpty())
        return QStringLiteral("no MOO server given (--server=127.0.0.1:PORT or TARNWICK_MOO_SERVER); "
                              "start one with ./build.sh realtest");
    const QString host = given.section(QLatin1Char(':'), 0, 0);
    bool ok = false;
    const uint port = given.section(QLatin1Char(':'), 1).toUInt(&ok);
    // The suite logs in as the wizard and changes the database: only a local server will do.
    if (host != QLatin1String("127.0.0.1") || !ok || port == 0 || port > 65535)
        return QStringLiteral("the MOO server must be given as 127.0.0.1:PORT, not \"%1\"").arg(given);
    address() = QStringLiteral("127.0.0.1:%1").arg(port);
    return std::nullopt;
}

const Objects& Made()
{
    return made();
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

// ---------------------------------------------------------------- Session

Session::Session()
    : socket(new QTcpSocket(this))
{
    connect(socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
}

Session::~Session()
{
    socket->abort();
}

bool Session::Connect(quint16 port)
{
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return WaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; });
}

bool Session::IsConnected() const
{
    return socket->state() == QAbstractSocket::ConnectedState;
}

void Session::Send(const QByteArray& bytes)
{
    socket->write(bytes);
    socket->flush();
}

void Session::onReadyRead()
{
    // Bytes wait in partial until their newline arrives, so a line split across two reads is
    // joined before it reaches lines.
    partial += socket->readAll();
    qsizetype nl;
    while ((nl = partial.indexOf('\n')) >= 0) {
        QByteArray line = partial.left(nl);
        partial.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Latin-1 maps each byte to one character, whatever encoding the server used.
        lines << QString::fromLatin1(line);
    }
}

int Session::WaitForLine(const std::function<bool(const QString&)>& pred, int from, int timeoutMs)
{
    int found = -1;
    WaitFor(
        [&] {
            // Each time WaitFor checks the condition, the scan starts again at from; found stays
            // -1 if the time runs out.
            for (int i = from; i < lines.size(); ++i) {
                if (pred(lines[i])) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool Session::Login()
{
    const std::optional<QStringList> reply = Converse({"connect Wizard"});
    // A wizard still connected elsewhere is moved to this connection instead.
    return reply && (reply->contains(QStringLiteral("*** Connected ***"))
                     || reply->contains(QStringLiteral("*** Redirecting old connection to this port ***")));
}

std::optional<QStringList> Session::Converse(const QList<QByteArray>& commands)
{
    // The counter makes each marker unique, so an echo left over from an earlier Converse cannot
    // end this one.
    const QByteArray marker = "***suite marker " + QByteArray::number(++markers) + "***";
    QByteArray bytes;
    for (const QByteArray& c : commands)
        bytes += c + '\n';
    bytes += ";player:tell(\"" + marker + "\")\n";
    Send(bytes);
    const QString m = QString::fromLatin1(marker);
    // The search starts at consumed, so markers already handed out are not matched again.
    const int at = WaitForLine([&](const QString& l) { return l == m; }, consumed);
    if (at < 0)
        return std::nullopt;
    // The marker command's own value line follows the marker.
    const int value = WaitForLine([](const QString& l) { return l.startsWith(QLatin1String("=> ")); }, at + 1);
    if (value < 0)
        return std::nullopt;
    const QStringList reply = lines.mid(consumed, at - consumed);
    consumed = value + 1;
    return reply;
}

bool Session::Quit()
{
    Send("@quit\n");
    return WaitFor([&] { return socket->state() == QAbstractSocket::UnconnectedState; });
}

// ---------------------------------------------------------------- Environment

namespace {

// An upload: "@program", the code, ".".
QList<QByteArray> program(const QString& obj, const char* verb, const QList<QByteArray>& code)
{
    QList<QByteArray> lines{"@program " + obj.toLatin1() + ':' + verb};
    lines += code;
    lines += ".";
    return lines;
}

} // namespace

QString WithoutThisRemark(QString line)
{
    // The optional minus also matches remarks such as "(this == #-1)".
    static const QRegularExpression remark(QStringLiteral(" \\(this == #-?\\d+\\)"));
    return line.remove(remark);
}

QString TlsAddress()
{
    return qEnvironmentVariable("TARNWICK_MOO_TLS");
}

QString CertificatePath()
{
    return qEnvironmentVariable("TARNWICK_MOO_CERT");
}

namespace {

QStringList restartParts()
{
    // The variable is read anew on each call; when it is unset, split returns one empty part, so
    // CanRestart is false.
    return qEnvironmentVariable("TARNWICK_MOO_RESTART").split(QLatin1Char('|'));
}

bool runScript(const QStringList& args)
{
    const QStringList parts = restartParts();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(parts.value(0), args);
    // Success needs the script to finish within 120 seconds, exit normally and return 0.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

bool CanRestart()
{
    return restartParts().size() >= 3;
}

bool StopServer()
{
    return CanRestart() && runScript({QStringLiteral("stop"), restartParts().at(1)});
}

bool StartServer()
{
    if (!CanRestart())
        return false;
    // The fourth part, the TLS port, is passed only when it is present and not empty.
    QStringList args{QStringLiteral("start"), restartParts().at(1), restartParts().at(2)};
    if (restartParts().size() > 3 && !restartParts().at(3).isEmpty())
        args << restartParts().at(3);
    return runScript(args);
}

void Environment::SetUp()
{
    Session s;
    ASSERT_TRUE(s.Connect(Port())) << "no MOO server listens at " << Address().toStdString();
    ASSERT_TRUE(s.Login()) << s.Lines().join(QLatin1Char('\n')).toStdString();

    // LambdaCore takes the server for lagged until its lag sampler has run, and
    // then pauses long outputs (@dump) for seconds at a time.
    ASSERT_TRUE(s.Converse({";$login.last_lag_sample = time()", ";$login:sample_lag()"}).has_value());

    const std::optional<QStringList> created = s.Converse({"@create $thing named Widget"});
    ASSERT_TRUE(created.has_value());
    static const QRegularExpression number(QStringLiteral("^You now have Widget with object number (#\\d+) "));
    // Only the first line of the reply is matched; a creation message worded differently stops the
    // setup.
    const QRegularExpressionMatch m = number.match(created->value(0));
    ASSERT_TRUE(m.hasMatch()) << created->join(QLatin1Char('\n')).toStdString();
    const QString widget = m.captured(1);

    // A traceback two verbs deep: failer fails on its line 3, called from caller's
    // line 2, and kaboom is a command verb ("kaboom #N") calling caller.
    struct Verb {
        const char* name;
        const char* args;
        QList<QByteArray> code;
    };
    const Verb verbs[] = {
        {"failer", "this none this", {"\"failer: raises E_RANGE on line 3\";", "x = 1;", "return {1}[5];"}},
        {"caller", "this none this", {"\"caller\";", "y = this:failer();", "return y;"}},
        {"kaboom", "this none none", {"this:caller();", "player:tell(\"not reached\");"}},
    };
    for (const Verb& v : verbs) {
        // Each verb is declared, uploaded and made executable in one Converse, and the reply must
        // contain "Verb programmed.".
        const QByteArray ref = widget.toLatin1() + ':' + v.name;
        QList<QByteArray> commands{"@verb " + ref + ' ' + v.args};
        commands += program(widget, v.name, v.code);
        commands += "@chmod " + ref + " +x";
        const std::optional<QStringList> reply = s.Converse(commands);
        ASSERT_TRUE(reply.has_value());
        ASSERT_TRUE(reply->contains(QStringLiteral("Verb programmed."))) << reply->join(QLatin1Char('\n')).toStdString();
    }
    made().widget = widget;

    const std::optional<QStringList> version = s.Converse({";server_version()"});
    ASSERT_TRUE(version.has_value() && !version->isEmpty());
    // The first line reads like "=> \"2.7.3\"": mid(3) drops "=> " and the quotes are removed.
    made().version = version->first().mid(3).remove(QLatin1Char('"'));
    std::printf("Real server: %s\n", qPrintable(made().version));
    ASSERT_TRUE(s.Quit());
}

} // namespace RealServer

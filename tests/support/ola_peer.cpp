/*
 * Runs OLA's daemon and tools inside a peer network namespace named by ORVEL_PEER_NETNS, entering
 * it through nsenter and dropping to nobody when running as root. Start writes one configuration
 * file per known plugin into a temporary folder, enabling only the plugins named in `enabled` and
 * appending their extra text. It then starts olad with its log sent to a file, and waits until it
 * listens on its RPC port. Stop terminates olad and kills it if needed; the destructor calls Stop.
 * Log reads the log file back.
 */
#include "tests/support/ola_peer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {
// Where olad listens for its command-line tools.
constexpr std::uint16_t kOlaRpcPort = 9010;

// Whether the process `pid` has a TCP socket listening on `port` in its network namespace.
bool listening(qint64 pid, std::uint16_t port)
{
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Each line: slot, local address:port in hexadecimal, remote address:port, state (0A: listening), ...
    const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // fields[1] is the local address:port and fields[3] is the state. The header line fails
        // both tests.
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
            return true;
    }
    return false;
}
} // namespace

QString OlaPeer::peerNamespace()
{
    return qEnvironmentVariable("ORVEL_PEER_NETNS");
}

QString OlaPeer::missing(const QStringList& tools)
{
    // Returns the reason the peer tests cannot run; empty means they can.
    if (peerNamespace().isEmpty())
        return QStringLiteral("runs only between the two network namespaces of tests/run_in_netns_peer.sh");
    // The caller's tools are checked together with the three that every run needs.
    for (const QString& tool :
         tools + QStringList{QStringLiteral("olad"), QStringLiteral("nsenter"), QStringLiteral("setpriv")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed (Debian packages ola and util-linux)").arg(tool);
    }
    return {};
}

QStringList OlaPeer::inPeer(const QStringList& command)
{
    QStringList arguments{QStringLiteral("--net=") + peerNamespace()};
    // As root, setpriv runs the command as nobody, which is why the configuration files and folder
    // are opened up to others.
    if (::geteuid() == 0)
        arguments << QStringLiteral("setpriv") << QStringLiteral("--reuid=nobody") << QStringLiteral("--regid=nogroup")
                  << QStringLiteral("--clear-groups");
    return arguments + command;
}

std::optional<QString> OlaPeer::run(const QStringList& command, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral("nsenter"), inPeer(command));
    // Gives nothing on timeout, a crash, or a non-zero exit. Only standard output is returned.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

OlaPeer::~OlaPeer()
{
    Stop();
}

bool OlaPeer::writeConfig(const QString& name, const QByteArray& text)
{
    QFile file(QDir(fConfig.path()).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    // Readable and writable by others, so olad running as nobody can read and rewrite its
    // configuration.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                               QFileDevice::WriteOther);
}

bool OlaPeer::Start(const std::map<QString, QByteArray>& enabled, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!fConfig.isValid())
        return fail(QStringLiteral("no folder for OLA's configuration"));
    // The folder needs write and search rights for others too, so olad running as nobody can
    // create files there.
    QFile::setPermissions(fConfig.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    // Every listed plugin gets a file. Any plugin not in `enabled` is written as disabled.
    for (const char* plugin :
         {"artnet", "dmx4linux", "dummy",    "e131",     "espnet",     "ftdidmx",          "gpio",   "karate",
          "kinet",  "milinst",   "nanoleaf", "opendeck", "opendmx",    "openpixelcontrol", "osc",    "pathport",
          "renard", "sandnet",   "shownet",  "spi",      "stageprofi", "uartdmx",          "usbdmx", "usbserial"}) {
        const QString name = QString::fromLatin1(plugin);
        const auto wanted = enabled.find(name);
        if (!writeConfig(QStringLiteral("ola-%1.conf").arg(name),
                         wanted == enabled.end() ? QByteArray("enabled = false\n")
                                                 : QByteArray("enabled = true\n") + wanted->second))
            return fail(QStringLiteral("OLA's configuration cannot be written"));
    }

    // Its log goes to a file: a test that dies must leave nothing writing to the test runner's output.
    const QString log = QDir(fConfig.path()).filePath(QStringLiteral("olad.log"));
    fOlad.setStandardOutputFile(log);
    fOlad.setStandardErrorFile(log, QIODevice::Append);
    fOlad.start(QStringLiteral("nsenter"),
                inPeer({QStringLiteral("olad"), QStringLiteral("-c"), fConfig.path(), QStringLiteral("--no-http"),
                        QStringLiteral("--no-register-with-dns-sd"), QStringLiteral("-l"), QStringLiteral("3")}));
    if (!fOlad.waitForStarted())
        return fail(QStringLiteral("olad did not start"));
    // OLA's tools start a daemon of their own when none answers: none is asked anything before ours listens.
    for (int attempt = 0; attempt < 100 && !listening(fOlad.processId(), kOlaRpcPort); ++attempt)
        QTest::qWait(100);
    if (!listening(fOlad.processId(), kOlaRpcPort))
        return fail(QStringLiteral("olad did not listen for its tools"));
    return true;
}

void OlaPeer::Stop()
{
    // Returns at once if olad is not running, so the destructor's call after an explicit Stop does
    // nothing.
    if (fOlad.state() == QProcess::NotRunning)
        return;
    fOlad.terminate();
    if (!fOlad.waitForFinished(5000))
        fOlad.kill();
    // After a kill, waits until the process is actually gone.
    fOlad.waitForFinished();
}

QByteArray OlaPeer::Log() const
{
    QFile log(QDir(fConfig.path()).filePath(QStringLiteral("olad.log")));
    // Empty when the log is missing or cannot be read.
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <optional>

// OLA's daemon in the peer namespace of tests/run_in_netns_peer.sh, with a configuration folder of its own: every
// plugin off but those a test names, its log in that folder. It runs as an unprivileged user where the test runs as
// root, since olad refuses root, and it stops with this object.
class OlaPeer {
public:
    // Where the peer's namespace is; empty outside run_in_netns_peer.sh.
    static QString peerNamespace();
    // Why OLA cannot be run here: outside the namespaces, or a tool of `tools` missing. Empty when it can.
    static QString missing(const QStringList& tools);
    // A command as it runs in the peer's namespace, through nsenter.
    static QStringList inPeer(const QStringList& command);
    // Runs a command in the peer's namespace to its end; its output, or nothing when it failed.
    static std::optional<QString> run(const QStringList& command, int timeoutMs = 10000);

    OlaPeer() = default;
    OlaPeer(const OlaPeer&) = delete;
    OlaPeer& operator=(const OlaPeer&) = delete;
    ~OlaPeer();

    // Writes the configuration: each plugin of `enabled` with its text, every other plugin off so nothing else is
    // probed. Then starts olad and waits until its tools reach it. False, with the reason, when it does not come up.
    bool Start(const std::map<QString, QByteArray>& enabled, QString* error);
    void Stop();
    // The folder olad reads its configuration from; the peer's user may write there too.
    QString Folder() const { return fConfig.path(); }
    QByteArray Log() const;

private:
    bool writeConfig(const QString& name, const QByteArray& text);

    QTemporaryDir fConfig;
    QProcess fOlad;
};

/*
 * Writes a configuration for the chosen proxy into a temporary folder, runs the program on it in
 * the foreground and waits until its port answers. start() stores the kind and port that
 * networkProxy() later turns into Qt settings, so it has to come first. The destructor stops the
 * process.
 */
#include "tests/support/SystemProxy.h"

#include "tests/support/TestNet.h"

#include <QFile>

#include <unistd.h>
#include "tests/support/Waits.h"

SystemProxy::~SystemProxy()
{
    stop();
}

bool SystemProxy::start(Kind kind, const QString& user, const QString& password)
{
    m_kind = kind;
    // The port is picked before the proxy starts because it has to be written into the
    // configuration; 0 means none was found.
    m_port = TestNet::freeLoopbackPort();
    // Credentials for dante are refused rather than ignored, so a test cannot believe it runs with
    // authentication.
    if (!m_dir.isValid() || m_port == 0 || (kind == Dante && !user.isEmpty())) {
        m_error = QStringLiteral("cannot prepare the proxy");
        return false;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("proxy.conf"));
    QString config;
    QString program;
    QStringList arguments;
    if (kind == Tinyproxy) {
        config = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\n"
                                "Allow 127.0.0.1\nDisableViaHeader Yes\nLogLevel Info\n").arg(m_port);
        // Without a user the BasicAuth line is left out, and the proxy asks for no credentials.
        if (!user.isEmpty())
            config += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
        program = QStringLiteral("/usr/bin/tinyproxy");
        arguments = QStringList{QStringLiteral("-d"), QStringLiteral("-c"), configPath};
    } else {
        config = QStringLiteral("logoutput: stderr\n"
                                "internal: 127.0.0.1 port = %1\n"
                                "external: 127.0.0.1\n"
                                "clientmethod: none\n"
                                "socksmethod: none\n").arg(m_port);
        // Switching between accounts needs root, so the account lines are added only for a test
        // run as root.
        if (geteuid() == 0)
            config += QStringLiteral("user.privileged: root\nuser.unprivileged: nobody\n");
        config += QStringLiteral("client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                 "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n");
        program = QStringLiteral("/usr/sbin/danted");
        // The pid file is directed into the temporary folder, where it goes away with the rest.
        arguments = QStringList{QStringLiteral("-f"), configPath, QStringLiteral("-p"),
                     m_dir.filePath(QStringLiteral("danted.pid"))};
    }
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    // Closing flushes the buffered text to disk, which has to happen before the program reads it.
    file.close();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    // A started process need not be listening yet, hence the wait for the port. The state is
    // checked last because an answer on the port does not prove that this process gave it: the
    // proxy may have exited meanwhile.
    return m_process.waitForStarted(TestWait::kEvent) && TestNet::waitForPort(m_port)
        && m_process.state() == QProcess::Running;
}

void SystemProxy::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(TestWait::kEvent)) {
        m_process.kill();
        m_process.waitForFinished(TestWait::kEvent);
    }
}

QNetworkProxy SystemProxy::networkProxy(const QString& user, const QString& password) const
{
    // The credentials come from the caller and not from start(), so a client can be given other
    // ones than the proxy expects.
    return QNetworkProxy(m_kind == Dante ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                         QStringLiteral("127.0.0.1"), m_port, user, password);
}

QString SystemProxy::output() const
{
    // readAll() takes the output out of the process buffer, so a second call returns only what has
    // come since, after the same m_error text. The cast is needed because reading changes the
    // QProcess.
    return m_error + QString::fromLocal8Bit(const_cast<QProcess&>(m_process).readAll());
}

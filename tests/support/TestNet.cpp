/*
 * Finds free ports and waits for conditions by polling. waitForPort() is built on waitUntil(),
 * which keeps the event loop running between tries.
 */
#include "tests/support/TestNet.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

quint16 TestNet::freeLoopbackPort()
{
    // Port 0 lets the system choose; the server closes on return, which frees the port for the
    // caller.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool TestNet::waitForPort(quint16 port, int timeoutMs)
{
    return waitUntil([port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    }, timeoutMs);
}

bool TestNet::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The time is checked only between tries, so the condition runs at least once and a slow
        // one can overrun the limit.
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

QString TestNet::serverScriptDir()
{
    return QStringLiteral(VARNO_SOURCE_DIR "/tests/server");
}

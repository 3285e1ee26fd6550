/*
 * Checks that a keep-alive connection held by a QNetworkAccessManager ends once GlobalSettings
 * gets a new proxy, with the manager on the test's thread and on one of its own. A loopback server
 * answers one request and signals when it has replied and when a client has disconnected. The test
 * makes that request, sees the connection stay open, changes the proxy and waits for the
 * disconnect. The request and the deletion go through invokeMethod, so they run on the thread the
 * manager lives on.
 */
#include "core/GlobalSettings.h"
#include "core/ProxyChangeFollower.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// An HTTP server on loopback that answers every request and keeps the
// connection open for the next one, as servers do for reuse.
class KeepAliveServer : public QTcpServer
{
    Q_OBJECT

public:
    KeepAliveServer()
    {
        connect(this, &QTcpServer::newConnection, this, &KeepAliveServer::accept);
    }

signals:
    void answered();
    void connectionClosed();

private:
    void accept()
    {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, this, &KeepAliveServer::connectionClosed);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_request += socket->readAll();
                // A request can arrive in pieces, so nothing is answered before the blank line
                // that ends its headers; a GET has no body after that.
                if (!m_request.contains("\r\n\r\n"))
                    return;
                m_request.clear();
                // Content-Length matches the two bytes of "ok", so the client knows where the
                // reply ends without the connection being closed.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
                emit answered();
            });
        }
    }

    QByteArray m_request;
};

} // namespace

class TestProxyChangeFollower : public QObject
{
    Q_OBJECT

private slots:
    void keptConnectionsEndWithANewProxy_data()
    {
        QTest::addColumn<bool>("ownThread");
        QTest::newRow("manager on this thread") << false;
        QTest::newRow("manager on a thread of its own") << true;
    }

    void keptConnectionsEndWithANewProxy()
    {
        QFETCH(bool, ownThread);
        TempAppDir dir;
        GlobalSettings settings;
        KeepAliveServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QSignalSpy answered(&server, &KeepAliveServer::answered);
        QSignalSpy closed(&server, &KeepAliveServer::connectionClosed);

        ScopedThread thread;
        // Made without a parent, because an object that has one cannot be moved to another thread.
        auto* manager = new QNetworkAccessManager;
        if (ownThread) {
            manager->moveToThread(&thread);
            thread.start();
        }
        ProxyChangeFollower::follow(&settings, manager);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
        QPointer<QNetworkReply> reply;
        // A blocking queued call to the caller's own thread would deadlock, hence the direct one.
        // Both return after the lambda has run, which keeps its captures by reference valid.
        QVERIFY(QMetaObject::invokeMethod(
            manager, [&] { reply = manager->get(QNetworkRequest(url)); },
            ownThread ? Qt::BlockingQueuedConnection : Qt::DirectConnection));
        QVERIFY(TestWait::forSignals(answered));
        QTRY_VERIFY(reply && reply->isFinished());
        // A connection that had already closed would let the wait after setProxy() pass for the
        // wrong reason.
        QCOMPARE(closed.count(), 0);

        settings.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128));
        QVERIFY(TestWait::forSignals(closed));

        // Deleted on its own thread while that thread's event loop still runs, so this must come
        // before quit().
        QVERIFY(QMetaObject::invokeMethod(
            manager, [manager] { delete manager; },
            ownThread ? Qt::BlockingQueuedConnection : Qt::DirectConnection));
        thread.quit();
        thread.wait();
        // The application proxy belongs to the whole process, so it is set back to none for
        // whatever runs next.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
};

VARNO_REGISTER_TEST(TestProxyChangeFollower)
#include "tst_proxychangefollower.moc"

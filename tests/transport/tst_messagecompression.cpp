/*
 * Opens a TLS websocket to a loopback server directly with Boost.Beast, so that the test itself
 * holds the stream whose compression windows it inspects. A CA made for the test signs the
 * server's certificate, and the stream trusts that CA. The windows are looked at three times on
 * the one connection: after the handshake, after a message in each direction, and after the wipe.
 */
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "transport/MessageCompression.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <QtTest>

#include <string>

namespace asio = boost::asio;
namespace beast = boost::beast;

// The compression state of a connection's stream: what each side's window
// keeps of the messages, and its wipe at the connection's end.
class TestMessageCompression : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
    }

    void windowsKeepTextUntilWiped()
    {
        LoopbackServer server;
        QVERIFY(server.start(m_pki, "server"));
        asio::io_context io;
        asio::ssl::context tls(asio::ssl::context::tls_client);
        const QByteArray ca = m_pki.certificatePem("ca");
        tls.add_certificate_authority(asio::buffer(ca.constData(), std::size_t(ca.size())));
        tls.set_verify_mode(asio::ssl::verify_peer);
        ServerStream stream(io, tls);
        beast::websocket::permessage_deflate deflate;
        deflate.client_enable = true;
        stream.set_option(deflate);
        const std::string port = std::to_string(server.port());
        beast::get_lowest_layer(stream).connect({asio::ip::make_address("127.0.0.1"), server.port()});
        stream.next_layer().handshake(asio::ssl::stream_base::client);
        stream.handshake("127.0.0.1:" + port, "/");
        QVERIFY(server.waitForCount(QStringLiteral("connected"), 1));
        // The starting point: a connection that has carried no message counts as wiped, so the
        // opposite answer further down can only come from the two messages.
        QVERIFY(MessageCompression::windowsWiped(stream));

        // One message each way, both deflated.
        MessageCompression::setEnabled(stream, true);
        stream.write(asio::buffer(std::string(3000, 's')));
        // Both directions are needed, because the write goes through the deflating side's window
        // and the read through the inflating side's. Waiting for the server's frame first shows
        // that the write really arrived.
        QVERIFY(server.waitForTextFrames(1));
        QVERIFY(server.pushGenerated(3000));
        beast::flat_buffer received;
        stream.read(received);
        QCOMPARE(received.size(), std::size_t(3000));
        QVERIFY(!MessageCompression::windowsWiped(stream));

        MessageCompression::wipeWindows(stream);
        QVERIFY(MessageCompression::windowsWiped(stream));
    }
};

VARNO_REGISTER_TEST(TestMessageCompression)
#include "tst_messagecompression.moc"

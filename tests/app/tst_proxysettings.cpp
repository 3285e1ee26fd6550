#include "core/Deployment.h"
#include "core/GlobalSettings.h"
#include "core/Resources.h"
#include "app/MetaTypes.h"
#include "protocol/NetworkManager.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SystemProxy.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/ProxySettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

struct Dialog
{
    ProxySettingsWindow window;
    QCheckBox* enable;
    QList<QLineEdit*> edits; // address, port, user, password
    QComboBox* type;
    QList<QNetworkProxy> accepted;

    Dialog()
    {
        enable = window.findChild<QCheckBox*>();
        edits = window.findChildren<QLineEdit*>();
        type = window.findChild<QComboBox*>();
        QObject::connect(&window, &ProxySettingsWindow::proxyAccepted, &window,
                         [this](const QNetworkProxy& p) { accepted << p; });
    }

    void fill(const QString& address, const QString& port, const QString& user, const QString& password,
              const QString& kind)
    {
        if (!enable->isChecked())
            enable->click();
        const QStringList texts{address, port, user, password};
        for (int i = 0; i < 4; ++i)
            edits[i]->setText(texts[i]);
        type->setCurrentText(kind);
    }

    void ok() { window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }
    bool fieldsEnabled() const
    {
        bool all = type->isEnabled();
        for (QLineEdit* e : edits)
            all = all && e->isEnabled();
        return all;
    }
};

} // namespace

class TestProxySettings : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<TestPki> m_pki;

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TempAppDir>();
        Resources::init();
        MetaTypes::registerAll();
        m_pki = std::make_unique<TestPki>();
        QVERIFY2(m_pki->createCa(QStringLiteral("ca")), qPrintable(m_pki->lastError()));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("server"), QStringLiteral("ca"),
                                               {QStringLiteral("127.0.0.1")}));
        Deployment::overrideCaForTesting(m_pki->certificatePem(QStringLiteral("ca")));
    }

    void storedProxyFillsTheFields_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("kind");
        QTest::newRow("none") << int(QNetworkProxy::NoProxy) << false << "HTTP";
        QTest::newRow("http") << int(QNetworkProxy::HttpProxy) << true << "HTTP";
        QTest::newRow("socks5") << int(QNetworkProxy::Socks5Proxy) << true << "SOCKS5";
    }

    void storedProxyFillsTheFields()
    {
        QFETCH(int, type);
        QFETCH(bool, enabled);
        QFETCH(QString, kind);
        Dialog d;
        d.window.setProxy(QNetworkProxy(QNetworkProxy::ProxyType(type), QStringLiteral("proxy.lan"), 3128,
                                        QStringLiteral("ann"), QStringLiteral("pw")));
        QCOMPARE(d.enable->isChecked(), enabled);
        QCOMPARE(d.fieldsEnabled(), enabled);
        QCOMPARE(d.type->currentText(), kind);
        QCOMPARE(d.edits[1]->text(), QStringLiteral("3128"));
        QCOMPARE(d.edits[3]->echoMode(), QLineEdit::Password);
        d.enable->click();
        QCOMPARE(d.fieldsEnabled(), !enabled);
    }

    void okHandsOutTheProxy_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("storedPort");
        QTest::newRow("http") << true << "HTTP" << "8080" << int(QNetworkProxy::HttpProxy) << 8080;
        QTest::newRow("socks5") << true << "SOCKS5" << "1080" << int(QNetworkProxy::Socks5Proxy) << 1080;
        QTest::newRow("empty port") << true << "HTTP" << "" << int(QNetworkProxy::HttpProxy) << 0;
        QTest::newRow("switched off") << false << "HTTP" << "8080" << int(QNetworkProxy::NoProxy) << 0;
    }

    void okHandsOutTheProxy()
    {
        QFETCH(bool, enable);
        QFETCH(QString, kind);
        QFETCH(QString, port);
        QFETCH(int, type);
        QFETCH(int, storedPort);
        Dialog d;
        d.window.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.lan"), 3128));
        d.fill(QStringLiteral("127.0.0.1"), port, QStringLiteral("ann"), QStringLiteral("pw"), kind);
        if (!enable)
            d.enable->click();
        d.ok();
        QCOMPARE(d.accepted.size(), 1);
        QCOMPARE(int(d.accepted[0].type()), type);
        QCOMPARE(int(d.accepted[0].port()), storedPort);
        QCOMPARE(d.accepted[0].hostName(), enable ? QStringLiteral("127.0.0.1") : QString());
        QCOMPARE(d.accepted[0].password(), enable ? QStringLiteral("pw") : QString());
    }

    // OK on the proxy in use hands nothing out: the connection is not made
    // again for nothing.
    void okWithoutChangeHandsOutNothing_data()
    {
        QTest::addColumn<QNetworkProxy>("proxy");
        QTest::newRow("no proxy") << QNetworkProxy(QNetworkProxy::NoProxy);
        QTest::newRow("http") << QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.lan"), 3128,
                                               QStringLiteral("ann"), QStringLiteral("pw"));
        QTest::newRow("socks5") << QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 1080);
    }
    void okWithoutChangeHandsOutNothing()
    {
        QFETCH(QNetworkProxy, proxy);
        Dialog d;
        d.window.setProxy(proxy);
        d.ok();
        QVERIFY(d.accepted.isEmpty());
        QVERIFY(!d.window.isVisible());
        // A change after that is handed out once.
        d.fill(QStringLiteral("127.0.0.2"), QStringLiteral("8080"), QString(), QString(), QStringLiteral("HTTP"));
        d.ok();
        d.ok();
        QCOMPARE(d.accepted.size(), 1);
        QCOMPARE(d.accepted[0].hostName(), QStringLiteral("127.0.0.2"));
    }

    // Cancel drops the edits: the fields show the proxy in use again, the
    // stored one or the one last accepted.
    void cancelDropsTheEdits()
    {
        Dialog d;
        d.window.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.lan"), 3128));
        const auto cancel = [&d] { d.window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); };
        const auto texts = [&d] {
            return QStringList{d.edits[0]->text(), d.edits[1]->text(), d.type->currentText(),
                               d.enable->isChecked() ? QStringLiteral("on") : QStringLiteral("off")};
        };
        d.fill(QStringLiteral("typo.lan"), QStringLiteral("1"), QString(), QString(), QStringLiteral("SOCKS5"));
        d.enable->click();
        cancel();
        QCOMPARE(texts(), (QStringList{"proxy.lan", "3128", "HTTP", "on"}));
        QVERIFY(d.fieldsEnabled());
        d.fill(QStringLiteral("127.0.0.1"), QStringLiteral("1080"), QString(), QString(), QStringLiteral("SOCKS5"));
        d.ok();
        d.fill(QStringLiteral("typo.lan"), QStringLiteral("1"), QString(), QString(), QStringLiteral("HTTP"));
        QTest::keyClick(&d.window, Qt::Key_Escape);
        QCOMPARE(texts(), (QStringList{"127.0.0.1", "1080", "SOCKS5", "on"}));
        QCOMPARE(d.accepted.size(), 1);
    }

    // Five digits pass the field; a port past 65535 is refused, not wrapped.
    void portsPastTheRangeAreRefused()
    {
        Dialog d;
        d.fill(QStringLiteral("127.0.0.1"), QStringLiteral("70000"), QString(), QString(), QStringLiteral("HTTP"));
        QCOMPARE(d.edits[1]->text(), QStringLiteral("70000"));
        const QString text = BoxAnswer::answer(QMessageBox::Ok, [&d] { d.ok(); });
        QVERIFY(d.accepted.isEmpty());
        QCOMPARE(text, QStringLiteral("The port must be a number from 0 to 65535."));
        QTest::keyClicks(d.edits[1], QStringLiteral("123456")); // at most five digits
        QCOMPARE(d.edits[1]->text().size(), 5);
    }

    // The proxy typed into the dialog carries the client's connection through
    // a real tinyproxy (with its Basic authentication), and is what the
    // settings file gives back after a restart, its password sealed.
    void proxyFromTheDialogCarriesTheConnection()
    {
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        SystemProxy tinyproxy;
        QVERIFY2(tinyproxy.start(SystemProxy::Tinyproxy, QStringLiteral("alice"), QStringLiteral("s3cret")),
                 qPrintable(tinyproxy.output()));
        GlobalSettings* settings = GlobalSettings::instance();
        QVERIFY(settings);
        NetworkManager client;
        QSignalSpy connected(&client, &NetworkManager::connected);

        Dialog d;
        QObject::connect(&d.window, &ProxySettingsWindow::proxyAccepted, settings, &GlobalSettings::setProxy);
        d.fill(QStringLiteral("127.0.0.1"), QString::number(tinyproxy.port()), QStringLiteral("alice"),
               QStringLiteral("s3cret"), QStringLiteral("HTTP"));
        d.ok();
        client.open(QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(server.port())));
        QVERIFY(TestWait::forSignals(connected));
        QString log;
        const QString tunnel = QStringLiteral("CONNECT 127.0.0.1:%1").arg(server.port());
        QTRY_VERIFY2((log += tinyproxy.output()).contains(tunnel), qPrintable(log));

        const QNetworkProxy stored = settings->proxy(); // read from the file again
        QCOMPARE(stored.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(int(stored.port()), int(tinyproxy.port()));
        QCOMPARE(stored.password(), QStringLiteral("s3cret"));
        QSettings file(settings->settingsFilePath(), QSettings::IniFormat);
        QVERIFY(!file.value(QStringLiteral("Proxy/pass")).toString().contains(QStringLiteral("s3cret")));
        Dialog restarted;
        restarted.window.setProxy(stored);
        QVERIFY(restarted.enable->isChecked());
        QCOMPARE(restarted.edits[1]->text(), QString::number(tinyproxy.port()));
        settings->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        client.close();
    }
};

VARNO_REGISTER_TEST(TestProxySettings)
#include "tst_proxysettings.moc"

/*
 * Checks, for a file and a web address, that the opener reports true when a handler is registered
 * for the scheme and false when none is. Each data row may register a Program, then opens the
 * address, waits for the answer to arrive as a signal of Result and compares it with the row's
 * flag.
 */
#include "core/platform/UrlOpener.h"

#include "tests/support/NoLauncher.h"
#include "tests/support/TestRegistry.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
// Hears the opener's result in the test's thread.
class Result : public QObject
{
    Q_OBJECT
public:
    void take(bool opened) { emit heard(opened); }
signals:
    void heard(bool opened);
};

// A program that takes the addresses of one scheme.
class Program : public QObject
{
    Q_OBJECT
public:
    explicit Program(const QString& scheme)
        : m_scheme(scheme)
    {
        // Qt finds the slot by its name, so open must stay a slot that takes one QUrl.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handler table belongs to the whole process: an entry left behind would still serve the
    // scheme in later rows.
    ~Program() override { QDesktopServices::unsetUrlHandler(m_scheme); }

public slots:
    void open(const QUrl&) {}

private:
    QString m_scheme;
};
} // namespace

// The opener tells its caller whether a program took the address.
class TestUrlOpener : public QObject
{
    Q_OBJECT

private slots:
    void tellsWhetherAProgramTookIt_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("program");
        QTest::newRow("file, no program") << QStringLiteral("file:///tmp/a%20picture.png") << false;
        QTest::newRow("file taken") << QStringLiteral("file:///tmp/a%20picture.png") << true;
        QTest::newRow("web address, no program") << QStringLiteral("https://example.com/a") << false;
        QTest::newRow("web address taken") << QStringLiteral("https://example.com/a") << true;
    }

    void tellsWhetherAProgramTookIt()
    {
        QFETCH(QString, url);
        QFETCH(bool, program);
        const NoLauncher desktop;
        QVERIFY(desktop.isReady());
        // Declared outside the if, so that the handler stays registered until the answer has come.
        std::unique_ptr<Program> taker;
        if (program)
            taker = std::make_unique<Program>(QUrl(url).scheme());
        Result result;
        // Listens before the call, so that an answer given at once counts too.
        QSignalSpy heard(&result, &Result::heard);
        UrlOpener::openDetached(QUrl(url), &result, [&result](bool opened) { result.take(opened); });
        QVERIFY(TestWait::forSignals(heard));
        QCOMPARE(heard.first().first().toBool(), program);
    }
};

VARNO_REGISTER_TEST(TestUrlOpener)
#include "tst_urlopener.moc"

#include "core/platform/WindowAttention.h"
#include "core/platform/X11WindowAttention.h"

#include "tests/support/TestRegistry.h"

#include <QProcess>
#include <QWidget>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
// What a taskbar reads: xprop's account of the window's WM_HINTS.
QString hintsSeenByXprop(WId id)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("WM_HINTS")});
    if (!xprop.waitForFinished(TestWait::kEvent))
        return QString();
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}
} // namespace

// A window that waits for the user carries the X11 urgency hint until its
// attention request stops; the rest of its hints stay as the toolkit set them.
class TestWindowAttention : public QObject
{
    Q_OBJECT
private slots:
    void urgencyHintFollowsTheRequest()
    {
        std::unique_ptr<WindowAttention> attention = WindowAttention::createDefault();
        QVERIFY(dynamic_cast<X11WindowAttention*>(attention.get()));
        QWidget window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, TestWait::kEvent));
        const QString before = hintsSeenByXprop(window.winId());
        QVERIFY2(before.contains(QStringLiteral("Client accepts input")), qPrintable(before));
        QVERIFY(!before.contains(QStringLiteral("urgency")));

        attention->request(window, true);
        QVERIFY(static_cast<X11WindowAttention*>(attention.get())->isUrgent(window.winId()));
        const QString urgent = hintsSeenByXprop(window.winId());
        QVERIFY2(urgent.contains(QStringLiteral("urgency hint bit is set")), qPrintable(urgent));
        QVERIFY(urgent.contains(QStringLiteral("Client accepts input")));

        attention->request(window, true);
        attention->request(window, false);
        QVERIFY(!hintsSeenByXprop(window.winId()).contains(QStringLiteral("urgency")));
    }

    // A window id that names no window gives an X error, which ends nothing.
    void missingWindowIsNoError()
    {
        std::unique_ptr<X11WindowAttention> attention = X11WindowAttention::open();
        QVERIFY(attention);
        const unsigned long missing = 0x1fffff0;
        attention->setUrgent(missing, true);
        QVERIFY(!attention->isUrgent(missing));
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, TestWait::kEvent));
        QVERIFY(attention->setUrgent(window.winId(), true));
        QVERIFY(attention->isUrgent(window.winId()));
    }
};

VARNO_REGISTER_TEST(TestWindowAttention)
#include "tst_windowattention.moc"

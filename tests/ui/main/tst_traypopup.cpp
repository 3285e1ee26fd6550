#include "ui/main/Popup.h"
#include "ui/main/TrayPopupWidget.h"

#include "core/Resources.h"
#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
QStringList titles(const TrayPopupWidget& stack)
{
    QStringList all;
    for (const Popup* popup : stack.popups())
        all << popup->title();
    return all;
}
} // namespace

// The stack of notification popups: at most six, oldest first out, each
// found again by its message's server id.
class TestTrayPopup : public QObject
{
    Q_OBJECT
private:
    static void checkShape(TrayPopupWidget& stack, int count)
    {
        const QRegion shape = stack.mask();
        QCOMPARE(stack.popups().size(), count);
        // The band of the button: its text only, not its ends.
        QPushButton* hideAll = stack.hideAllButton();
        QVERIFY(shape.contains(hideAll->mapTo(&stack, hideAll->rect().center())));
        QVERIFY(!shape.contains(QPoint(2, 2)));
        QVERIFY(!shape.contains(QPoint(Popup::popupWidth - 3, 22)));
        for (const Popup* popup : stack.popups()) {
            const QPoint top = popup->pos();
            QVERIFY(shape.contains(top + QPoint(160, 40)));
            QVERIFY(shape.contains(top + QPoint(5, 1)));
            QVERIFY2(!shape.contains(top), "a card's rounded corner");
            QVERIFY(!shape.contains(top + QPoint(319, 79)));
            QVERIFY(!shape.contains(top + QPoint(323, 40)));
            QVERIFY(!shape.contains(top + QPoint(160, 83)));
        }
        // What the shape shows is painted opaque and not black.
        const QImage image = stack.grab().toImage();
        int dark = 0;
        int all = 0;
        for (const QRect& r : shape) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    ++all;
                    if (c.alpha() < 255 || c.red() + c.green() + c.blue() < 40)
                        ++dark;
                }
        }
        QVERIFY(all > 0);
        QVERIFY2(dark * 100 < all, qPrintable(QStringLiteral("%1 of %2 pixels black or transparent").arg(dark).arg(all)));
    }

private slots:

    void atMostSixOldestGoesFirst()
    {
        TrayPopupWidget stack;
        stack.setTimeToClose(0);
        for (int i = 1; i <= 7; ++i)
            stack.addPopup(QString::number(i), QStringLiteral("text"), QString(), quint64(i));
        QCOMPARE(titles(stack), (QStringList{"2", "3", "4", "5", "6", "7"}));
        QVERIFY(stack.isVisible());
        QVERIFY(stack.hideAllButton()->isVisible());
        QCOMPARE(stack.height(), 6 * Popup::popupHeight + 45);

        stack.setMaximumPopups(2);
        stack.addPopup(QStringLiteral("8"), QStringLiteral("text"));
        QCOMPARE(titles(stack), (QStringList{"7", "8"}));

        stack.hideAllButton()->click();
        QTRY_VERIFY(stack.popups().isEmpty());
        QTRY_VERIFY(!stack.isVisible());
    }

    // Messages of more chats than the stack holds: the oldest popup makes
    // room for the next chat's, and the popups alive (closed ones not yet
    // deleted included) never outnumber the stack, however many come. A
    // popup that took another chat's place reports its new chat.
    void floodOfChatsKeepsThePopupsItHolds()
    {
        TrayPopupWidget stack;
        stack.setTimeToClose(0);
        constexpr int kChats = 20;
        constexpr int kMessages = 2000;
        int mostAlive = 0;
        for (int i = 0; i < kMessages; ++i) {
            const uint chat = uint(i % kChats);
            stack.showPopupFor(QVariant::fromValue(chat), QStringLiteral("chat %1").arg(chat), QString::number(i),
                               QString(), quint64(i + 1));
            mostAlive = qMax(mostAlive, int(stack.findChildren<Popup*>().size()));
        }
        QVERIFY2(mostAlive <= 6, qPrintable(QStringLiteral("%1 popups alive").arg(mostAlive)));
        QCOMPARE(titles(stack), (QStringList{"chat 14", "chat 15", "chat 16", "chat 17", "chat 18", "chat 19"}));
        Popup* newest = stack.popups().last();
        QCOMPARE(newest->shownText(), QString::number(kMessages - 1));
        QCOMPARE(newest->property("id").toULongLong(), quint64(kMessages));
        QCOMPARE(stack.height(), 6 * Popup::popupHeight + 45);
        QSignalSpy clicked(&stack, &TrayPopupWidget::clicked);
        QTest::mouseClick(newest->findChild<QTextBrowser*>()->viewport(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toUInt(), 19u);
        stack.closePopup(quint64(kMessages - 1)); // chat 18's newest
        QTRY_COMPARE(titles(stack), (QStringList{"chat 14", "chat 15", "chat 16", "chat 17"}));
        QTRY_COMPARE(stack.findChildren<Popup*>().size(), 4);
        QTRY_COMPARE(stack.height(), 4 * Popup::popupHeight + 45);
    }

    // A popup that takes another chat's place lays its title out again: the
    // new chat's name shows whole, or cut with "…" where the card has no room,
    // never cut to the width of the name shown before (another contact's).
    void refilledPopupShowsItsOwnTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("longer") << QStringLiteral("p68 and then some");
        QTest::newRow("too long for the card") << QStringLiteral("Bartholomew Featherstonehaugh-Cholmondeley of Wiltshire");
    }

    void refilledPopupShowsItsOwnTitle()
    {
        QFETCH(QString, title);
        // In the program's style: titles are bold.
        Resources::init();
        QFile style(QStringLiteral(":/qss/mainstyle.css"));
        QVERIFY(style.open(QIODevice::ReadOnly));
        const QString previousStyle = qApp->styleSheet();
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        const auto restoreStyle = qScopeGuard([previousStyle] { qApp->setStyleSheet(previousStyle); });
        TrayPopupWidget stack;
        stack.setTimeToClose(0);
        for (int i = 1; i <= 6; ++i)
            stack.showPopupFor(QVariant::fromValue(uint(i)), QStringLiteral("p%1").arg(i), QStringLiteral("text"));
        QTRY_VERIFY(stack.isVisible());
        QTest::qWait(0);
        QCOMPARE(stack.popups().size(), 6);
        stack.showPopupFor(QVariant::fromValue(7u), title, QStringLiteral("text"));
        Popup* refilled = stack.popups().last();
        QCOMPARE(refilled->value().toUInt(), 7u);
        const auto* label = refilled->findChild<QLabel*>(QStringLiteral("popupTitle"));
        QVERIFY(label);
        const auto titleFits = [label, refilled, &title] {
            const QString shown = label->text();
            const bool whole = shown == title;
            const bool elided = shown.endsWith(QChar(0x2026)) && shown.size() > 1 && title.startsWith(shown.chopped(1));
            return (whole || elided)
                && label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width()
                && label->geometry().right() < refilled->width();
        };
        QTRY_VERIFY2(titleFits(), qPrintable(QStringLiteral("\"%1\" in %2 px").arg(label->text()).arg(label->width())));
        if (QTest::currentDataTag() == QByteArray("longer"))
            QCOMPARE(label->text(), title);
    }

    // Without a compositor the stack is opaque and shaped to the cards with
    // their rounded corners and to the button's text: nothing around them
    // comes out black. With one it stays translucent and unshaped.
    void shapedWithoutACompositor()
    {
        TrayPopupWidget composited(nullptr, true);
        composited.addPopup(QStringLiteral("Bob"), QStringLiteral("hi"));
        QVERIFY(composited.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(composited.mask().isEmpty());

        TrayPopupWidget stack(nullptr, false);
        stack.setTimeToClose(0);
        QVERIFY(!stack.testAttribute(Qt::WA_TranslucentBackground));
        for (int count = 1; count <= 3; ++count) {
            stack.addPopup(QStringLiteral("Bob"), QString::number(count), QString(), quint64(count));
            checkShape(stack, count);
        }
        stack.closePopup(2);
        QTRY_COMPARE(stack.popups().size(), 2);
        QTRY_COMPARE(stack.height(), 2 * Popup::popupHeight + 45);
        checkShape(stack, 2);
    }

    // The stack ends exactly at the bottom of the screen's free area, at its
    // right edge, and stands above a tray icon in its way at the bottom.
    void stackStandsOnTheScreenBottom_data()
    {
        QTest::addColumn<QRect>("trayIcon"); // relative to the free area's bottom-right corner
        QTest::addColumn<int>("raisedBy");
        QTest::newRow("no tray icon") << QRect() << 0;
        QTest::newRow("tray icon under the stack") << QRect(-24, -24, 24, 24) << 24;
        QTest::newRow("tray icon under its left edge") << QRect(-Popup::popupWidth - 10, -30, 24, 30) << 30;
        QTest::newRow("tray icon left of the stack") << QRect(-Popup::popupWidth - 40, -24, 24, 24) << 0;
        QTest::newRow("tray icon at the top") << QRect(-24, -600, 24, 24) << 0;
    }

    void stackStandsOnTheScreenBottom()
    {
        QFETCH(QRect, trayIcon);
        QFETCH(int, raisedBy);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        TrayPopupWidget stack;
        stack.setTimeToClose(0);
        if (trayIcon.isValid()) {
            const QRect onScreen = trayIcon.translated(area.right() + 1, area.bottom() + 1);
            stack.setTrayIconArea([onScreen] { return onScreen; });
        }
        for (int count = 1; count <= 3; ++count) {
            stack.addPopup(QStringLiteral("Bob"), QString::number(count));
            QTRY_COMPARE(stack.geometry().bottom(), area.bottom() - raisedBy);
            QCOMPARE(stack.geometry().right(), area.right());
            QCOMPARE(stack.height(), count * Popup::popupHeight + 45);
        }
        stack.closePopup(0);
        QTRY_VERIFY(!stack.isVisible());
    }

    void popupClosesByItself()
    {
        TrayPopupWidget stack;
        stack.setTimeToClose(1);
        stack.addPopup(QStringLiteral("Bob"), QStringLiteral("hi"));
        QCOMPARE(stack.popups().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(stack.popups().isEmpty(), TestWait::kEvent);
        QTRY_VERIFY(!stack.isVisible());
    }

    // Edits and removals reach the popups of their server id only; a popup
    // of a message without one (0) is never matched by a real id.
    void editedAndRemovedMessages()
    {
        TrayPopupWidget stack;
        stack.setTimeToClose(0);
        stack.addPopup(QStringLiteral("a"), QStringLiteral("first"), QString(), 10);
        stack.addPopup(QStringLiteral("b"), QStringLiteral("unsent"), QString(), 0);
        stack.addPopup(QStringLiteral("c"), QStringLiteral("third"), QString(), 12);
        stack.editPopup(10, QStringLiteral("first, edited"));
        QCOMPARE(stack.popups().at(0)->shownText(), QStringLiteral("first, edited"));
        QCOMPARE(stack.popups().at(1)->shownText(), QStringLiteral("unsent"));
        stack.closePopup(12);
        stack.closePopup(11);
        QTRY_COMPARE(titles(stack), (QStringList{"a", "b"}));
        stack.clear();
        QTRY_VERIFY(stack.popups().isEmpty());
    }

    // Texts and names come from other people and show as typed.
    void plainTextWithTheSender_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dialogue") << QString() << QStringLiteral("hello") << QStringLiteral("hello");
        QTest::newRow("group") << QStringLiteral("Ann") << QStringLiteral("hello") << QStringLiteral("Ann: hello");
        QTest::newRow("markup") << QStringLiteral("<i>Eve</i>") << QStringLiteral("<b>x</b><img src=y>")
                                << QStringLiteral("<i>Eve</i>: <b>x</b><img src=y>");
    }

    void plainTextWithTheSender()
    {
        QFETCH(QString, username);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TrayPopupWidget stack;
        stack.addPopup(QStringLiteral("<b>Title</b>"), text, username);
        QCOMPARE(stack.popups().at(0)->shownText(), shown);
        QCOMPARE(stack.popups().at(0)->title(), QStringLiteral("<b>Title</b>"));
    }

    void clickReportsTheChat()
    {
        TrayPopupWidget stack;
        QSignalSpy clicked(&stack, &TrayPopupWidget::clicked);
        stack.addPopup(QStringLiteral("Bob"), QStringLiteral("hi"), QString(), 5, QVariant::fromValue(42u));
        Popup* popup = stack.popups().at(0);
        QTest::mouseClick(popup->findChild<QTextBrowser*>()->viewport(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toUInt(), 42u);
        QTRY_VERIFY(stack.popups().isEmpty());
    }
};

VARNO_REGISTER_TEST(TestTrayPopup)
#include "tst_traypopup.moc"

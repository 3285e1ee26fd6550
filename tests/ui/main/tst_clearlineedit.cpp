#include "ui/main/ClearLineEdit.h"

#include "core/Resources.h"
#include "tests/support/TestRegistry.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

class TestClearLineEdit : public QObject
{
    Q_OBJECT
private slots:
    void childrenFollowTheText()
    {
        Resources::init();
        ClearLineEdit edit(QIcon(QStringLiteral(":/icons/close_widget.png")));
        edit.setPlaceholderText(QStringLiteral("Search"));
        edit.resize(200, 30);
        edit.show();
        auto* clear = edit.findChild<QToolButton*>(QStringLiteral("clearButton"));
        auto* placeholder = edit.findChild<QLabel*>(QStringLiteral("placeHolderLabel"));
        QLabel* icon = nullptr;
        for (QLabel* l : edit.findChildren<QLabel*>())
            if (l != placeholder)
                icon = l;
        QVERIFY(clear && placeholder && icon);
        QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(placeholder->text(), QStringLiteral("Search"));
        QVERIFY(edit.placeholderText().isEmpty());
        QVERIFY(clear->isHidden() && placeholder->isVisible() && icon->isVisible());

        QTest::keyClick(&edit, Qt::Key_A);
        QVERIFY(clear->isVisible() && placeholder->isHidden() && icon->isHidden());
        QVERIFY(clear->geometry().right() <= edit.rect().right());
        QVERIFY(placeholder->x() > icon->x());

        clear->click();
        QVERIFY(edit.text().isEmpty());
        QVERIFY(clear->isHidden() && placeholder->isVisible() && icon->isVisible());
    }
};

VARNO_REGISTER_TEST(TestClearLineEdit)
#include "tst_clearlineedit.moc"

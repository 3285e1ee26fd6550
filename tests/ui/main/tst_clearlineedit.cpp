/*
 * Checks a line edit that carries a clear button, a placeholder label and an icon label as child
 * widgets: which of them show for empty and for typed text, and where they lie against the drawn
 * field and the caret. The two geometry tests build their field through one helper, on a page that
 * may carry one of the program's style sheets, and share one table of styles and sizes. A small
 * subclass opens up the protected parts of the line edit that they measure with.
 */
#include "ui/main/ClearLineEdit.h"

#include "core/Resources.h"
#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QLabel>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QtTest>

namespace {

// The field as the style draws it, inside margins and border.
class FieldProbe : public ClearLineEdit
{
public:
    using ClearLineEdit::ClearLineEdit;
    // initStyleOption() is protected in QLineEdit, hence the subclass. The widget is passed along
    // with the option because a style sheet's rules are looked up by widget.
    QRect visibleField() const
    {
        QStyleOptionFrame option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    }
    // In the edit's own coordinates, like the positions of its child widgets, so the two compare
    // directly.
    QRect caret() const { return cursorRect(); }
};

} // namespace

class TestClearLineEdit : public QObject
{
    Q_OBJECT

    // The search line on a shown page with the style sheet (a resource path,
    // or none); null when the sheet cannot be read.
    static FieldProbe* styledField(QWidget& page, const QString& styleSheet, const QSize& size)
    {
        Resources::init();
        if (!styleSheet.isEmpty()) {
            QFile file(styleSheet);
            if (!file.open(QIODevice::ReadOnly))
                return nullptr;
            page.setStyleSheet(QString::fromUtf8(file.readAll()));
        }
        // The page owns the edit, so the page must outlive each use of the returned pointer.
        auto* edit = new FieldProbe(QIcon(QStringLiteral(":/icons/close_widget.png")), &page);
        edit->setObjectName(QStringLiteral("searchLine"));
        edit->setPlaceholderText(QStringLiteral("Search"));
        edit->resize(size);
        // Shown only after the edit exists: a child added to a visible page would stay hidden
        // until shown itself.
        page.show();
        return edit;
    }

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
        // The icon label is found by exclusion. This holds while the edit has just two labels;
        // with a third, the last one found would be taken.
        for (QLabel* l : edit.findChildren<QLabel*>())
            if (l != placeholder)
                icon = l;
        QVERIFY(clear && placeholder && icon);
        QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(placeholder->text(), QStringLiteral("Search"));
        // The text belongs to the label alone. If the edit kept it too, it would be drawn twice.
        QVERIFY(edit.placeholderText().isEmpty());
        QVERIFY(clear->isHidden() && placeholder->isVisible() && icon->isVisible());

        QTest::keyClick(&edit, Qt::Key_A);
        QVERIFY(clear->isVisible() && placeholder->isHidden() && icon->isHidden());
        // QRect::right() is x + width - 1, so for the 200 wide edit the last column allowed is
        // 199.
        QVERIFY(clear->geometry().right() <= edit.rect().right());
        QVERIFY(placeholder->x() > icon->x());

        clear->click();
        QVERIFY(edit.text().isEmpty());
        QVERIFY(clear->isHidden() && placeholder->isVisible() && icon->isVisible());
    }

    // The clear button lies inside the field the user sees, also where the
    // program's style sheet gives the field margins and round ends.
    void clearButtonInsideTheField_data()
    {
        QTest::addColumn<QString>("styleSheet");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no style sheet") << QString() << QSize(200, 30);
        QTest::newRow("no style sheet, low") << QString() << QSize(200, 18);
        QTest::newRow("light style") << ":/qss/mainstyle.css" << QSize(210, 42);
        QTest::newRow("dark style") << ":/qss/mainstyle_dark.css" << QSize(210, 42);
    }

    void clearButtonInsideTheField()
    {
        QFETCH(QString, styleSheet);
        QFETCH(QSize, size);
        QWidget page;
        FieldProbe* edit = styledField(page, styleSheet, size);
        QVERIFY(edit);
        // The button is hidden while the field is empty, so a character comes first.
        QTest::keyClick(edit, Qt::Key_A);
        auto* clear = edit->findChild<QToolButton*>(QStringLiteral("clearButton"));
        QVERIFY(clear->isVisible());
        const QRect field = edit->visibleField();
        QVERIFY2(field.contains(clear->geometry()),
                 qPrintable(QStringLiteral("button %1,%2 %3x%4 outside the field %5,%6 %7x%8")
                                .arg(clear->x()).arg(clear->y()).arg(clear->width()).arg(clear->height())
                                .arg(field.x()).arg(field.y()).arg(field.width()).arg(field.height())));
    }

    // The caret of the empty field, and the text typed, start right of the
    // magnifier, also with the program's style sheet.
    void caretRightOfTheMagnifier_data() { clearButtonInsideTheField_data(); }

    void caretRightOfTheMagnifier()
    {
        QFETCH(QString, styleSheet);
        QFETCH(QSize, size);
        QWidget page;
        FieldProbe* edit = styledField(page, styleSheet, size);
        QVERIFY(edit);
        auto* placeholder = edit->findChild<QLabel*>(QStringLiteral("placeHolderLabel"));
        QLabel* icon = nullptr;
        for (QLabel* l : edit->findChildren<QLabel*>())
            if (l != placeholder)
                icon = l;
        QVERIFY(icon && icon->isVisible());
        // The pixmap's width counts device pixels, the label's x does not: 32 pixels at ratio 2
        // end 16 right of x. A fractional ratio is cut to a whole number, which puts the end
        // further right and makes the check stricter.
        const int iconRight = icon->x() + icon->pixmap(Qt::ReturnByValue).width() / int(icon->devicePixelRatioF());
        // The caret stands in the middle of its rectangle.
        QVERIFY2(edit->caret().center().x() > iconRight,
                 qPrintable(QStringLiteral("caret at %1, magnifier ends at %2")
                                .arg(edit->caret().center().x()).arg(iconRight)));
        // Typing hides the icon, but the text must still not start where it stood; iconRight keeps
        // the old place.
        QTest::keyClick(edit, Qt::Key_A);
        QVERIFY(edit->caret().center().x() > iconRight);
    }
};

VARNO_REGISTER_TEST(TestClearLineEdit)
#include "tst_clearlineedit.moc"

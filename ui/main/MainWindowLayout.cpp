/*
 * Builds the main window's widget tree and later sizes and styles it. The widgets start without a
 * parent and become the window's children through the layout, so the returned struct only borrows
 * them. The other two methods dereference these pointers and need a struct that came from build.
 */
#include "ui/main/MainWindowLayout.h"

#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/MainMenu.h"
#include "ui/main/StorageNotice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

MainWindowLayout MainWindowLayout::build(QWidget* window)
{
    MainWindowLayout parts;
    parts.menu = new MainMenu;
    parts.storageNotice = new StorageNotice;
    parts.contactPage = new ContactListPage;
    parts.loginWindow = new LoginWindow;
    parts.pinWidget = new PinWidget;
    parts.stack = new QStackedWidget;
    // The order of these calls fixes the page numbers, 0 to 2, which must agree with
    // MainWindow::Page.
    parts.stack->addWidget(parts.contactPage);
    parts.stack->addWidget(parts.loginWindow);
    parts.stack->addWidget(parts.pinWidget);
    parts.stack->setCurrentIndex(0);

    ElidedButton* update = new ElidedButton(QCoreApplication::translate("MainWindow", "UPDATE VARNO"));
    parts.updateButton = update;
    update->setObjectName(QStringLiteral("updateButton"));
    update->hide();
    update->setCursor(Qt::PointingHandCursor);
    QObject::connect(update, &QPushButton::clicked, update, &QWidget::hide);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(parts.menu);
    layout->addWidget(parts.storageNotice);
    layout->addWidget(parts.stack);
    layout->addWidget(update, 0, Qt::AlignBottom);
    window->setMinimumWidth(100);
    return parts;
}

void MainWindowLayout::applyFonts(QWidget* window) const
{
    QFont f = window->font();
    qDebug() << "font pixel size" << f.pixelSize() << "point size" << f.pointSizeF();
    // The contact list takes the font before the pixel size is overwritten; after the next line it
    // would get 14 px too.
    contactPage->applyFont(f);
    f.setPixelSize(14);
    for (QWidget* w : {window, static_cast<QWidget*>(menu), static_cast<QWidget*>(menu->programMenu())})
        w->setFont(f);
    f.setPixelSize(16);
    updateButton->setFont(f);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        qDebug() << "screen dpi physical" << screen->physicalDotsPerInch() << "logical"
                 << screen->logicalDotsPerInch();
}

QSize MainWindowLayout::defaultSize() const
{
    // Entries 180 px wide give a width of 210, entries 260 px wide give 260; the height does not
    // depend on the menu.
    return {qMax(210, menu->entriesWidth()), 600};
}

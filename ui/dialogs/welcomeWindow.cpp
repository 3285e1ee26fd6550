/*
 * Builds a frameless dialog with a fixed HTML text and an OK button that accepts it. Everything is
 * set up in the constructor; the child widgets belong to the dialog and are deleted with it.
 */
#include "ui/dialogs/welcomeWindow.h"

#include <QPushButton>
#include <QSizeGrip>
#include <QTextBrowser>
#include <QVBoxLayout>

welcomeWindow::welcomeWindow(QWidget* parent)
    : QDialog(parent)
{
    setProperty("type", QStringLiteral("white"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Without a frame the window manager offers no border to drag: the size
    // grip in the corner resizes the window instead.
    setSizeGripEnabled(true);

    QFont font;
    // Sized in pixels, so the text does not follow the screen's DPI setting as a point size would.
    font.setPixelSize(12);
    auto* button = new QPushButton(tr("OK"), this);
    button->setObjectName(QStringLiteral("updateButton"));
    button->setFont(font);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QTextBrowser(this);
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("padding-left:5px;padding-right:5px;"));
    text->setAlignment(Qt::AlignVCenter);
    text->insertHtml(QStringLiteral(
        "<h1 align=\"center\">Welcome to Varno!</h1>"
        "<br>There are few important things that you should to know:<br>"
        "<ol type=\"1\">"
        "<li>There is no way to recover the password</li>"
        "<li>For extra security, you can set a numeric PIN code</li>"
        "<li>login and nickname are different things. login is your unique identifier in Varno. "
        "Nickname is just a display name that you can change at any time.</li>"));

    auto* layout = new QVBoxLayout(this);
    // QDialog places its size grip in the corner itself, outside this layout; the right and bottom
    // margins keep a strip free there.
    layout->setContentsMargins(0, 0, 10, 10);
    layout->setSpacing(0);
    layout->addWidget(text);
    layout->addWidget(button, 0, Qt::AlignBottom);
    // Only the starting size; the grip can change it.
    resize(300, 600);
}

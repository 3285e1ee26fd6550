#pragma once

#include <QSize>

class ContactListPage;
class ElidedButton;
class LoginWindow;
class MainMenu;
class PinWidget;
class QStackedWidget;
class StorageNotice;
class QWidget;

// The main window's widgets from top to bottom: the menu bar, the notice of
// a disk that refuses the account's data (hidden until then), the page stack
// (contact list, login form, PIN lock, in the window's page order) and the
// update button, which hides itself when clicked. The window owns them all.
struct MainWindowLayout
{
    MainMenu* menu = nullptr;
    StorageNotice* storageNotice = nullptr;
    ContactListPage* contactPage = nullptr;
    LoginWindow* loginWindow = nullptr;
    PinWidget* pinWidget = nullptr;
    QStackedWidget* stack = nullptr;
    ElidedButton* updateButton = nullptr;

    static MainWindowLayout build(QWidget* window);
    // The contact list in the window's font, the menus in 14 px, the update button in 16 px.
    void applyFonts(QWidget* window) const;
    // Wide enough for every entry of the menu bar, in the style and language in use.
    QSize defaultSize() const;
};

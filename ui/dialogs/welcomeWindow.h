#pragma once

#include <QDialog>

// The welcome shown to a new user: what to know about the account (the
// password cannot be recovered, a PIN code adds security, login and nickname
// differ). Frameless, resizable by its border, closed with OK.
class welcomeWindow : public QDialog
{
    Q_OBJECT
public:
    explicit welcomeWindow(QWidget* parent = nullptr);
};

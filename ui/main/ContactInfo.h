#pragma once

#include "model/Chat.h"

#include <QSharedPointer>
#include <QWidget>

class QPushButton;
class QTextBrowser;

// A small window with a chat's identifying details (its title, or its
// partner's login and nickname, and the user's own name for it) and a
// button that asks for the chat's keys.
class ContactInfo : public QWidget
{
    Q_OBJECT
public:
    explicit ContactInfo(QWidget* parent = nullptr);

    QString text() const;
    QString buttonText() const;

signals:
    void showKey();

public slots:
    // Appends the chat's details below what is shown already.
    void setData(QSharedPointer<Chat> chat);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void appendLine(const QString& label, const QString& value);

    QTextBrowser* browser;
    QPushButton* button;
};

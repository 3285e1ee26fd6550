#pragma once

#include <QDialog>
#include <QHash>
#include <QWeakPointer>

class QDialogButtonBox;
class QListWidget;
class User;

// Picks the contacts whose linked images are preloaded: every known user but
// the own account, ticked ones first. OK writes each user's flag and asks for
// the allowed list to be sent to the server.
class SelectUserWidget : public QDialog
{
    Q_OBJECT
public:
    explicit SelectUserWidget(QWidget* parent = nullptr);

    QListWidget* list() const { return userList; }

signals:
    void updateUserList();

public slots:
    void updateList(QHash<quint32, QWeakPointer<User>> users);
    void search(const QString& search_str);
    void onSelectAll(bool value);

private slots:
    void saveSettings();

private:
    QDialogButtonBox* buttonBox;
    QListWidget* userList;
};

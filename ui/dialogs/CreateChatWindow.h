#pragma once

#include "model/Chat.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QMap>
#include <QModelIndex>
#include <QSharedPointer>

class ClearLineEdit;
class ContactListWidgetItem;
class FlowLayout;
class QLineEdit;
class QListWidget;
class QPushButton;

// Picks users among the dialogues' partners: in create mode to start a group
// chat (with a title), in add mode to join an open group chat. Clicking a
// candidate row moves the user to the strip of chosen-user buttons; clicking
// a button moves the user back.
class CreateChatWindow : public QDialog
{
    Q_OBJECT
public:
    explicit CreateChatWindow(QWidget* parent = nullptr, bool addMode = false);

    bool isAddMode() const { return m_addMode; }
    QList<quint32> getIds() const { return acceptedIds; }
    void setExcludedIds(QList<quint32> ids);
    // The candidate rows and the buttons go; the chosen users stay chosen, so
    // that the rows offered again bring their buttons back.
    void clear();
    // Empty: the request can reach the server. Else accepting is off and the
    // accept button shows the note as its tooltip (the request would be lost).
    void setOfflineNote(const QString& note);

signals:
    void createChat(QList<quint32> ids, QString name = QString());

public slots:
    void reset();
    void resort();
    void addItem(QSharedPointer<Chat> chat);
    void accept() override;
    void reject() override;

private slots:
    void onSearchEdited(const QString& text);
    void addToChat(const QModelIndex& index);
    void removeFromChat();

private:
    void addChosenButton(quint32 uid, const QSharedPointer<Chat>& chat);
    void addCandidate(const QSharedPointer<Chat>& chat);
    bool offered(const QSharedPointer<Chat>& chat) const;
    // Sorts now while the dialog shows; a hidden one sorts when shown.
    void sort();
    void showEvent(QShowEvent* event) override;

    bool m_addMode;
    QListWidget* candidateList;
    FlowLayout* chosenLayout;
    QMap<quint32, QSharedPointer<Chat>> chosenUsers;
    QLineEdit* titleEdit;
    ClearLineEdit* searchLine;
    QList<quint32> acceptedIds;
    QList<quint32> excludedIds;
    QPushButton* acceptButton;
    QString offlineNote;
    // The candidate rows by user id; rows gone drop out at the next look-up.
    QHash<quint32, QPointer<ContactListWidgetItem>> m_candidates;
};

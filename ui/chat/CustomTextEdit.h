#pragma once

#include "model/Message.h"

#include <QMap>
#include <QSharedPointer>
#include <QTextEdit>

class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;

// The text box of a conversation window, with a sticker button and a message
// lifetime button (and its label) inside its own area at the bottom right.
// Holds the message being edited, shows a "locked" look while the chat cannot
// be written to, and refuses a paste that equals one of the partners' dialogue
// keys, reporting it instead. Knows nothing of chats or the network.
class CustomTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit CustomTextEdit(QWidget* parent = nullptr);
    ~CustomTextEdit() override;

    // Lifetime in seconds of each menu entry by position; the constructor
    // uses the standard table.
    void setLifetimeValues(const QMap<int, int>& values);
    QList<QAction*> lifetimeActions() const;
    QPushButton* stickerButton() const { return m_smileButton; }
    QPushButton* lifetimeButton() const { return m_timerButton; }
    QLabel* lifetimeLabel() const { return m_timerLabel; }

    void lock();
    void unlock();
    bool isLocked() const;
    // Shows the chat's lifetime without reporting it back.
    void setTimerValue(int seconds);
    void setInsertFilter(const QMap<QString, uint>& filter);

    QSharedPointer<Message> editingMessage() const { return m_editingMsg; }
    void setEditingMessage(QSharedPointer<Message> message) { m_editingMsg = std::move(message); }
    bool isEditing() const { return !m_editingMsg.isNull(); }
    // Off forgets the edited message and clears the text without textChanged.
    void setEditMode(bool on);

    QSize minimumSizeHint() const override;

signals:
    void smileClickled();
    void timerValueUpdated(uint time);
    void insertFiltered(uint value);

public slots:
    void setNewTime(bool checked);

protected:
    void dropEvent(QDropEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QPushButton* makeButton(const QString& icon, const QString& tip, const QString& name);
    void setLocked(bool locked);
    void showLifetime(int seconds);
    void openLifetimeMenu();

    QActionGroup* m_timerGroup;
    QLabel* m_timerLabel;
    QSharedPointer<Message> m_editingMsg;
    QPushButton* m_smileButton;
    QMap<QString, uint> m_insertFilter;
    QPushButton* m_timerButton;
    QMenu* m_timerMenu;
};

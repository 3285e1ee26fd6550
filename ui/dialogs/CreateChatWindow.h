#pragma once

#include <QList>
#include <QWidget>

// The new group chat dialog (and, in the other mode, the add-members dialog).
class CreateChatWindow : public QWidget
{
    Q_OBJECT
public:
    enum Mode { NewChat, AddMembers };

    explicit CreateChatWindow(Mode mode, QWidget* parent = nullptr);
    Mode mode() const { return m_mode; }

signals:
    void createChat(QList<quint32> ids, QString name);

public slots:
    void reset();

private:
    Mode m_mode;
};

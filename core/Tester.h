#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>

class Chat;

// The debug flood tool. The "debug" command-line option turns it on
// (init/isEnabled); while it runs, its timer ticks for the chats it was given.
class Tester : public QObject
{
    Q_OBJECT
public:
    explicit Tester(QObject* parent = nullptr);

    static void init(bool enabled);
    static bool isEnabled();

    // Acts only when the debug options are on: keeps the chats and restarts
    // the timer with max(ms, 100) ms.
    void start(QList<QSharedPointer<Chat>> chats, qlonglong ms);

    bool isRunning() const { return m_timer.isActive(); }
    int interval() const { return m_timer.interval(); }
    int chatCount() const { return m_chats.size(); }

signals:
    // One tick of the flood, for each kept chat in turn.
    void tick();

public slots:
    void stop();

private:
    QList<QSharedPointer<Chat>> m_chats;
    QTimer m_timer;
};

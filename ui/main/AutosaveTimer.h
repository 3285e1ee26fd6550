#pragma once

#include <QObject>
#include <QTimer>

// When the window state is due to be saved: half a second after soon() was
// last called (a burst of changes saves once), and every ten minutes.
class AutosaveTimer : public QObject
{
    Q_OBJECT
public:
    explicit AutosaveTimer(QObject* parent = nullptr);

    void soon() { m_soon.start(); }

signals:
    void saveDue();

private:
    QTimer m_soon;
    QTimer m_periodic;
};

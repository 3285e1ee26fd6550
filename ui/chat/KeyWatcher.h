#pragma once

#include <QObject>

// Tells when a key is pressed on the widgets it watches, without taking the
// key from them.
class KeyWatcher : public QObject
{
    Q_OBJECT
public:
    KeyWatcher(int key, QObject* parent = nullptr);

signals:
    void pressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_key;
};

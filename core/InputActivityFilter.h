#pragma once

#include <QObject>

// Installed on the application object: reports every keyboard and mouse
// event that reaches one of the program's windows.
class InputActivityFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void inputSeen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

#pragma once

#include <QVariant>
#include <QWidget>

// Notification popups of incoming messages.
class TrayPopupWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TrayPopupWidget(QWidget* parent = nullptr);

signals:
    void clicked(QVariant value);

public slots:
    void clear();
};

#pragma once

#include <QWidget>

// The key comparison and trust panel of a contact.
class KeyWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KeyWidget(QWidget* parent = nullptr);

signals:
    void trustClicked(uint userId);
};

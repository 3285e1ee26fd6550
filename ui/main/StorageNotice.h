#pragma once

#include <QLabel>

// A line under the main window's menu that tells the user the account's data
// cannot be saved (a full disk); hidden while there is nothing to tell.
class StorageNotice : public QLabel
{
    Q_OBJECT
public:
    explicit StorageNotice(QWidget* parent = nullptr);

public slots:
    // Shows text; an empty one hides the line.
    void setNotice(const QString& text);
};

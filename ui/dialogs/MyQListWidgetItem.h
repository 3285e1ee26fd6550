#pragma once

#include <QListWidgetItem>

// A checkable user row: ticked rows sort above unticked ones, each group by
// display text.
class MyQListWidgetItem : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override;
};

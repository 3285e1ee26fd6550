#pragma once

#include <QStyledItemDelegate>

// The in-place rename editor of the contact list: a line edit limited to the
// characters of chat titles, filled with the row's name without suffixes.
class ContactItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ContactItemDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

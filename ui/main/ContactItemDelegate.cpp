#include "ui/main/ContactItemDelegate.h"

#include "ui/dialogs/ChatTitleValidator.h"

#include <QLineEdit>

ContactItemDelegate::ContactItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QWidget* ContactItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    editor->setValidator(new ChatTitleValidator(editor));
    editor->setFont(option.font);
    editor->setObjectName(QStringLiteral("contactEdit"));
    return editor;
}

void ContactItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.data(Qt::UserRole).toString());
}

void ContactItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        model->setData(index, line->text(), Qt::UserRole);
}

/*
 * Shows users as checkable rows and writes the ticks back to them on OK. Each row carries a weak
 * pointer to its user, so a user that disappears while the dialog is open leaves a row that a
 * search hides and saving skips. Ticks live only in the rows until OK; Cancel drops them. Rows are
 * sorted again after a single tick, but not during bulk changes, which run with the list's signals
 * blocked.
 */
#include "ui/dialogs/SelectUserWidget.h"

#include "model/User.h"
#include "ui/dialogs/MyQListWidgetItem.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Null when the user no longer exists; the returned strong pointer keeps the user alive while the
// caller works with it.
QSharedPointer<User> userOf(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).value<QWeakPointer<User>>().toStrongRef();
}

} // namespace

SelectUserWidget::SelectUserWidget(QWidget* parent)
    : QDialog(parent)
    , buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this))
    , userList(new QListWidget(this))
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    auto* searchEdit = new QLineEdit(this);
    searchEdit->setPlaceholderText(tr("Search"));
    auto* selectAll = new QCheckBox(tr("Select all"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(searchEdit);
    layout->addSpacing(20);
    layout->addWidget(selectAll);
    layout->addWidget(userList);
    layout->addWidget(buttonBox);

    connect(selectAll, &QCheckBox::toggled, this, &SelectUserWidget::onSelectAll);
    connect(userList, &QListWidget::itemChanged, userList, [this] { userList->sortItems(Qt::AscendingOrder); });
    // saveSettings is connected before accept and so runs first: the flags are written and
    // updateUserList is out before the dialog closes.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SelectUserWidget::saveSettings);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(searchEdit, &QLineEdit::textChanged, this, &SelectUserWidget::search);
    setMinimumHeight(500);
}

void SelectUserWidget::updateList(QHash<quint32, QWeakPointer<User>> users)
{
    userList->clear();
    {
        // Without the blocker each row filled in would emit itemChanged and set off a sort in the
        // middle of the filling; one sort follows at the end.
        const QSignalBlocker blocker(userList);
        for (const QWeakPointer<User>& weak : users) {
            const QSharedPointer<User> user = weak.toStrongRef();
            if (!user || user->getId() == User::getMyId())
                continue;
            auto* item = new MyQListWidgetItem(user->getName(), userList);
            item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsSelectable);
            item->setCheckState(user->isAllowImages() ? Qt::Checked : Qt::Unchecked);
            item->setData(Qt::UserRole, QVariant::fromValue(weak));
        }
    }
    userList->sortItems(Qt::AscendingOrder);
}

void SelectUserWidget::search(const QString& search_str)
{
    for (int i = 0; i < userList->count(); ++i) {
        QListWidgetItem* item = userList->item(i);
        bool shown = search_str.isEmpty();
        if (!shown) {
            const QSharedPointer<User> user = userOf(item);
            shown = user
                && (user->getLogin().contains(search_str, Qt::CaseInsensitive)
                    || user->getNickname().contains(search_str, Qt::CaseInsensitive));
        }
        item->setHidden(!shown);
    }
}

void SelectUserWidget::onSelectAll(bool value)
{
    // The loop goes by row number. A sort after each setCheckState could move rows, so that some
    // would be visited twice and others missed.
    const QSignalBlocker blocker(userList);
    for (int i = 0; i < userList->count(); ++i)
        userList->item(i)->setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

void SelectUserWidget::saveSettings()
{
    for (int i = 0; i < userList->count(); ++i) {
        const QListWidgetItem* item = userList->item(i);
        if (const QSharedPointer<User> user = userOf(item))
            user->setAllowImages(item->checkState() != Qt::Unchecked);
    }
    emit updateUserList();
}

/*
 * Shows one validated line of text with OK and Cancel and hands the text out tidied.
 */
#include "ui/dialogs/ChatTitleDialog.h"

#include "ui/dialogs/ChatTitleValidator.h"
#include "ui/main/UiHelpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ChatTitleDialog::ChatTitleDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Create chat"));
    titleEdit = new QLineEdit;
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    // The line edit is the validator's parent, so both are deleted together.
    titleEdit->setValidator(new ChatTitleValidator(titleEdit));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(tr("Chat title:")));
    box->addWidget(titleEdit);
    box->addWidget(UiHelpers::okCancelButtons(this));
}

// "  My   team " comes out as "My team". The result can be empty, since the validator also accepts
// an empty line or one of spaces alone; the caller has to deal with that.
QString ChatTitleDialog::title() const
{
    return titleEdit->text().simplified();
}

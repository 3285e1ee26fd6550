/*
 * Builds a label, a check box and the OK and Cancel row once; the setters then only change what
 * these show.
 */
#include "ui/dialogs/CheckBoxDialog.h"

#include "ui/dialogs/DialogHints.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CheckBoxDialog::CheckBoxDialog(QWidget* parent)
    : QDialog(parent)
    , questionLabel(new QLabel(this))
    , optionCheckBox(new QCheckBox(this))
{
    DialogHints::makeFixed(this);
    // Text containing tags, such as a name with "<b>" in it, is shown as typed and not rendered as
    // markup.
    questionLabel->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(questionLabel);
    layout->addWidget(optionCheckBox);
    layout->addWidget(DialogHints::okCancel(this));
}

void CheckBoxDialog::setText(const QString& text) { questionLabel->setText(text); }

void CheckBoxDialog::setCheckBoxText(const QString& text) { optionCheckBox->setText(text); }

void CheckBoxDialog::setChecked(bool checked) { optionCheckBox->setChecked(checked); }

bool CheckBoxDialog::isChecked() const { return optionCheckBox->isChecked(); }

// Hiding does not change the state: a box that was checked still reports true from isChecked().
void CheckBoxDialog::setCheckBoxVisible(bool visible) { optionCheckBox->setVisible(visible); }

/*
 * Builds a fixed-size question box whose label and buttons start without text, so the caller fills
 * them through the two setters before showing it. The answer comes back as the dialog's accept or
 * reject result.
 */
#include "ui/dialogs/CustomButtonNameQuestionDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CustomButtonNameQuestionDialog::CustomButtonNameQuestionDialog(QWidget* parent)
    : QDialog(parent)
    , questionLabel(new QLabel(this))
    , acceptButton(new QPushButton(this))
    , rejectButton(new QPushButton(this))
{
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    // Closing this dialog while no other window is open must not end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(rejectButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(acceptButton);
    buttons->addWidget(rejectButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(questionLabel);
    layout->addLayout(buttons);
}

// Can be called again before each question, since only the texts change and the connections stay.
void CustomButtonNameQuestionDialog::setButtonTexts(const QString& acceptText, const QString& rejectText)
{
    acceptButton->setText(acceptText);
    rejectButton->setText(rejectText);
}

void CustomButtonNameQuestionDialog::setQuestion(const QString& text)
{
    questionLabel->setText(text);
}

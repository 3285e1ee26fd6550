#include "ui/dialogs/ReportDialog.h"

#include "ui/dialogs/DialogHints.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

ReportDialog::ReportDialog(QWidget* parent)
    : QDialog(parent)
    , reportEdit(new QPlainTextEdit(this))
{
    DialogHints::makeFixed(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(tr("Report the bug"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please, describe your problem here:"), this));
    layout->addWidget(reportEdit);
    layout->addWidget(DialogHints::okCancel(this));
}

QString ReportDialog::getText() const { return reportEdit->toPlainText(); }

/*
 * Collects a file path and a passphrase for a history export or import. The path is typed or
 * filled in from a file chooser, and OK accepts the dialog only once both fields pass the checks,
 * which also fixes the path that callers get. The passphrase is read straight from its field, so
 * it must be fetched while the dialog still exists.
 */
#include "ui/dialogs/ExportDialog.h"

#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

ExportDialog::ExportDialog(bool import, QWidget* parent)
    : QDialog(parent)
    , importMode(import)
    , passphraseEdit(new SecureLineEdit(this))
    , pathEdit(new QLineEdit(this))
{
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(import ? tr("Import message history") : tr("Export message history"));
    passphraseEdit->setObjectName(QStringLiteral("passphraseEdit"));
    passphraseEdit->setEchoMode(QLineEdit::Password);
    passphraseEdit->setPlaceholderText(
        tr("Enter passphrase to %0 database.").arg(import ? tr("decrypt") : tr("encrypt")));
    pathEdit->setObjectName(QStringLiteral("pathEdit"));
    pathEdit->setPlaceholderText(import ? tr("Select history file") : tr("Browse path to save history to"));
    pathEdit->setMinimumWidth(300);

    auto* browseButton = new QPushButton(QStringLiteral("..."), this);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(pathEdit);
    pathRow->addWidget(browseButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pathRow);
    layout->addWidget(passphraseEdit);
    layout->addWidget(buttons);
    connect(browseButton, &QPushButton::clicked, this, &ExportDialog::browse);
    // OK goes through onAccept instead of straight to accept(), so that a failed check keeps the
    // dialog open with its fields as they were.
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ExportDialog::~ExportDialog()
{
    // The field still exists here: child widgets are deleted later, by the base class destructor.
    passphraseEdit->secureClear();
}

SecureBuffer ExportDialog::getPassphrase() const
{
    return passphraseEdit->secureBytes();
}

void ExportDialog::browse()
{
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString filter = tr("Databases (*.sqlite)");
    const QString chosen = importMode
        ? QFileDialog::getOpenFileName(this, tr("Load history file"), start, filter)
        : QFileDialog::getSaveFileName(this, tr("Save history file"), start, filter);
    // A cancelled chooser gives an empty string; the path typed or chosen before then stays.
    if (chosen.isEmpty())
        return;
    path = chosen;
    pathEdit->setText(chosen);
}

void ExportDialog::onAccept()
{
    const QString typed = pathEdit->text();
    if (typed.isEmpty()) {
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Error"), tr("File path cannot be empty"), QMessageBox::Ok);
        return;
    }
    if (passphraseEdit->text().isEmpty()) {
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Error"), tr("Passphrase cannot be empty"), QMessageBox::Ok);
        return;
    }
    // A typed path never went through the save chooser, so an existing file is asked about here.
    // The && order keeps imports and new files from being asked, and any answer but Yes returns to
    // the dialog.
    if (!importMode && QFileInfo::exists(typed)
        && MessageBoxes::exec(this, QMessageBox::Question, tr("Replace file?"),
                              tr("File \"%0\" already exist\nReplace it?").arg(typed),
                              QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return;
    path = typed; // what was checked is what is used
    accept();
}

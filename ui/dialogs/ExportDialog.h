#pragma once

#include "core/SecureBuffer.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class SecureLineEdit;

// Asks for the file of a history export or import and the passphrase that
// encrypts or decrypts it. Checks that both are given and, for an export,
// that replacing an existing file is wanted. The passphrase field is wiped
// when the dialog goes.
class ExportDialog : public QDialog
{
    Q_OBJECT
public:
    ExportDialog(bool import, QWidget* parent = nullptr);
    ~ExportDialog() override;

    // The passphrase as UTF-8 bytes in a buffer that wipes itself.
    SecureBuffer getPassphrase() const;
    // The file the dialog checked on OK (the browse choice or the typed path).
    QString getPath() const { return path; }
    void setImportMode(bool import) { importMode = import; }

private slots:
    void browse();
    void onAccept();

private:
    bool importMode;
    SecureLineEdit* passphraseEdit;
    QLineEdit* pathEdit;
    QString path;
};

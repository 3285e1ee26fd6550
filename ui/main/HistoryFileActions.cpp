/*
 * Runs an export or import of the history as one blocking sequence: check the account and the
 * lock, ask for file and passphrase, emit the request, wait, show the result. The receiver answers
 * through exportFinished or importFinished, which store the counts and the error in members and
 * end the wait. Those members are reset before each request, so a result never mixes with the one
 * before.
 */
#include "ui/main/HistoryFileActions.h"

#include "model/User.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/main/LockedNotice.h"
#include "ui/main/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaMethod>

#include <sodium.h>

#include <cstring>

HistoryFileActions::HistoryFileActions(QWidget* main, QObject* parent)
    : QObject(parent)
    , m_main(main)
{
}

SecureBuffer HistoryFileActions::fileKey(const SecureBuffer& passphrase)
{
    // The room includes the terminating zero, which the key must not contain, hence the strlen
    // below. A 5-byte passphrase needs 9 bytes of room and gives a key of 8 characters.
    const std::size_t room = sodium_base64_ENCODED_LEN(passphrase.size(), sodium_base64_VARIANT_ORIGINAL);
    SecureBuffer text(room);
    sodium_bin2base64(text.data(), room, passphrase.bytes(), passphrase.size(), sodium_base64_VARIANT_ORIGINAL);
    return SecureBuffer(text.data(), std::strlen(text.data()));
}

void HistoryFileActions::runExport() { run(false); }

void HistoryFileActions::runImport() { run(true); }

void HistoryFileActions::run(bool import)
{
    if (m_accountOpen && !m_accountOpen())
        return;
    if (LockedNotice::refused(m_locked, import ? LockedNotice::Work::Import : LockedNotice::Work::Export, m_main))
        return;
    QString path;
    SecureBuffer key;
    {
        // The block destroys the dialog before the work starts; only the path and the derived key
        // outlive it.
        ExportDialog dialog(import, m_main);
        dialog.setWindowModality(Qt::WindowModal);
        if (dialog.exec() != QDialog::Accepted)
            return;
        path = dialog.getPath();
        key = fileKey(dialog.getPassphrase());
    }
    m_totalCount = m_count = 0;
    m_error.clear();
    // Armed before the signal goes out, because a directly connected receiver can report its
    // result, and so call finish(), before wait() is reached.
    m_waiter.arm();
    if (!handOver(import, path, std::move(key)))
        return;
    m_waiter.wait(import ? QCoreApplication::translate("MainWindow", "Importing the history, please wait... ")
                         : QCoreApplication::translate("MainWindow", "Exporting the history, please wait... "),
        m_main);
    showResult(import);
}

bool HistoryFileActions::handOver(bool import, const QString& path, SecureBuffer key)
{
    const auto signal = import ? &HistoryFileActions::importHistory : &HistoryFileActions::exportHistory;
    // Without a receiver nobody would report a result, so the waiter is finished here and run()
    // skips both the wait and the result box.
    if (!isSignalConnected(QMetaMethod::fromSignal(signal))) {
        m_waiter.finish();
        return false;
    }
    // Read before release(): inside the emit the order in which arguments are evaluated is not
    // fixed.
    const int size = int(key.size());
    emit(this->*signal)(path, key.release(), size, User::getMyLogin());
    return true;
}

void HistoryFileActions::exportFinished(int count, QString error)
{
    m_count = count;
    m_error = error;
    m_waiter.finish();
}

void HistoryFileActions::importFinished(int totalCount, int count, QString error)
{
    // Stored first, since exportFinished ends the wait and showResult then reads the total.
    m_totalCount = totalCount;
    exportFinished(count, error);
}

void HistoryFileActions::showResult(bool import)
{
    // An error hides the counts, even if some messages were handled.
    if (!m_error.isEmpty())
        MessageBoxes::exec(nullptr, QMessageBox::Warning, QCoreApplication::translate("MainWindow", "Error"), m_error,
                           QMessageBox::Ok);
    else if (import)
        MessageBoxes::exec(nullptr, QMessageBox::Information,
                           QCoreApplication::translate("MainWindow", "Import finished"),
                           QCoreApplication::translate("MainWindow", "Successfully imported %0 messages (%1 new)")
                               .arg(m_totalCount)
                               .arg(m_count),
                           QMessageBox::Ok);
    else
        MessageBoxes::exec(nullptr, QMessageBox::Information,
                           QCoreApplication::translate("MainWindow", "Export finished"),
                           QCoreApplication::translate("MainWindow", "Successfully exported %0 messages").arg(m_count),
                           QMessageBox::Ok);
}

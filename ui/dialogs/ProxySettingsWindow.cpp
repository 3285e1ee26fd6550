#include "ui/dialogs/ProxySettingsWindow.h"

#include "ui/main/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegExpValidator>

ProxySettingsWindow::ProxySettingsWindow(QWidget* parent)
    : QDialog(parent)
    , enableCheckBox(new QCheckBox(tr("Enable proxy"), this))
    , addressEdit(new QLineEdit(this))
    , portEdit(new QLineEdit(this))
    , userEdit(new QLineEdit(this))
    , proxyPasswordEdit(new QLineEdit(this))
    , typeBox(new QComboBox(this))
{
    setWindowTitle(tr("Proxy"));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    portEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]{,5}")), portEdit));
    proxyPasswordEdit->setEchoMode(QLineEdit::Password);
    typeBox->addItem(QStringLiteral("HTTP"), int(QNetworkProxy::HttpProxy));
    typeBox->addItem(QStringLiteral("SOCKS5"), int(QNetworkProxy::Socks5Proxy));

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    const std::pair<QString, QWidget*> rows[] = {
        {tr("Proxy address:"), addressEdit}, {tr("Port:"), portEdit},   {tr("User:"), userEdit},
        {tr("Password:"), proxyPasswordEdit}, {tr("Type:"), typeBox},
    };
    int row = 0;
    for (const auto& [label, field] : rows) {
        layout->addWidget(new QLabel(label, this), row, 0);
        layout->addWidget(field, row++, 1);
    }
    layout->addWidget(enableCheckBox, row++, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons, row, 0, 1, 2, Qt::AlignRight);

    connect(buttons, &QDialogButtonBox::accepted, this, &ProxySettingsWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProxySettingsWindow::reject);
    connect(enableCheckBox, &QCheckBox::clicked, this, &ProxySettingsWindow::setFieldsEnabled);
    setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void ProxySettingsWindow::setProxy(const QNetworkProxy& proxy)
{
    current = proxy;
    const bool enabled = proxy.type() != QNetworkProxy::NoProxy;
    enableCheckBox->setChecked(enabled);
    addressEdit->setText(proxy.hostName());
    portEdit->setText(QString::number(proxy.port()));
    userEdit->setText(proxy.user());
    proxyPasswordEdit->setText(proxy.password());
    const int index = typeBox->findData(int(proxy.type()));
    typeBox->setCurrentIndex(index >= 0 ? index : 0);
    setFieldsEnabled(enabled);
}

void ProxySettingsWindow::setFieldsEnabled(bool enabled)
{
    for (QWidget* field : {static_cast<QWidget*>(addressEdit), static_cast<QWidget*>(portEdit),
                           static_cast<QWidget*>(userEdit), static_cast<QWidget*>(proxyPasswordEdit),
                           static_cast<QWidget*>(typeBox)})
        field->setEnabled(enabled);
}

bool ProxySettingsWindow::readProxy(QNetworkProxy* proxy, QString* error) const
{
    *proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    if (!enableCheckBox->isChecked())
        return true;
    // Five digits reach 99999: a port past 65535 is refused, not wrapped.
    const uint port = portEdit->text().toUInt();
    if (port > 65535) {
        *error = tr("The port must be a number from 0 to 65535.");
        return false;
    }
    proxy->setType(QNetworkProxy::ProxyType(typeBox->currentData().toInt()));
    proxy->setHostName(addressEdit->text());
    proxy->setPort(quint16(port));
    proxy->setUser(userEdit->text());
    proxy->setPassword(proxyPasswordEdit->text());
    return true;
}

void ProxySettingsWindow::accept()
{
    QNetworkProxy proxy;
    QString error;
    if (!readProxy(&proxy, &error)) {
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Proxy"), error, QMessageBox::Ok);
        portEdit->setFocus();
        return;
    }
    // The proxy in use again: nothing to store, no reason to connect anew.
    const bool changed = !(proxy == current);
    current = proxy;
    if (changed)
        emit proxyAccepted(proxy);
    QDialog::accept();
}

void ProxySettingsWindow::reject()
{
    setProxy(current);
    QDialog::reject();
}

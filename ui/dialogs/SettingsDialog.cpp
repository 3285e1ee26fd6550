/*
 * Builds the settings window and moves values between its controls and the settings store, the
 * account and the autostart entry. Options are copied from the store by loadCurrentSettings and go
 * back in accept, after its checks on folder and nickname. PIN and password changes take another
 * way: they leave at once by signals, after a second check that the account is still signed in.
 * Box handlers that open prompts listen to clicked, not toggled, so code can set the ticks without
 * opening anything.
 */
#include "ui/dialogs/SettingsDialog.h"

#include "core/GlobalSettings.h"
#include "core/Helpers.h"
#include "core/SecureBuffer.h"
#include "core/platform/AutostartEntry.h"
#include "model/User.h"
#include "ui/dialogs/AcceptDestructivePinDialog.h"
#include "ui/dialogs/AcceptPinDialog.h"
#include "ui/dialogs/ChangePassowordWidget.h"
#include "ui/dialogs/ConfigureSoundsWidget.h"
#include "ui/dialogs/ScrollPage.h"
#include "ui/dialogs/SecureInputDialog.h"
#include "ui/dialogs/SelectUserWidget.h"
#include "ui/main/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <memory>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExpValidator>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>

namespace {

constexpr int kDpi = 96;

// The layout is returned without a parent, so the caller has to add it to another layout, which
// then owns it. An empty list gives a bare row for callers that need spacings or stretch factors
// first.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    return layout;
}

QVBoxLayout* optionGroupLayout(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(14, 8, 8, 8);
    layout->setSpacing(3);
    return layout;
}

// A dependent control follows its check box from the first filling on.
void follow(QCheckBox* box, QWidget* dependent)
{
    // toggled fires only on a change, so the call after this one sets the starting state; without
    // it the dependent of an unticked box would stay enabled until the first toggle.
    QObject::connect(box, &QCheckBox::toggled, dependent, &QWidget::setEnabled);
    dependent->setEnabled(box->isChecked());
}

// Hands a secret on when somebody takes it, otherwise wipes it here.
template<typename Emit>
void handOver(bool taken, char* pass, int passlen, char* pin, int pinlen,
              Emit emitIt)
{
    // Exactly one side frees the buffers. After emitIt they belong to the receiver and must not be
    // touched here again.
    if (taken) {
        emitIt();
        return;
    }
    // A length of zero or below becomes 0, since a negative int turned into size_t would be a huge
    // count to wipe: -1 would become the largest size_t.
    SecureBuffer::wipeAndFree(pass, passlen > 0 ? std::size_t(passlen) : 0);
    SecureBuffer::wipeAndFree(pin, pinlen > 0 ? std::size_t(pinlen) : 0);
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
    , m_programPath(QCoreApplication::applicationFilePath())
{
    setWindowTitle(tr("Settings"));
    changePasswordWidget = new ChangePassowordWidget(this);
    changePasswordWidget->setWindowModality(Qt::WindowModal);

    auto* page = new QWidget(this);
    auto* groups = new QVBoxLayout(page);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(0);
    groups->addWidget(buildAccountGroup());
    groups->addWidget(buildAppearanceGroup());
    groups->addWidget(buildChatsGroup());
    groups->addWidget(buildMediaGroup());
    groups->addWidget(buildGeneralGroup());
    m_page = new ScrollPage(page, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    layout->addWidget(m_page);
    layout->addSpacing(3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    layout->addWidget(buttons, 0, Qt::AlignRight);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

    // This option is read straight from the settings file, not from m_settings, so it has its
    // value before setSettings is called; storeRunOnStartup writes the same key.
    runOnStartupCheckBox->setChecked(
        QSettings(GlobalSettings::settingsFilePath(), QSettings::IniFormat).value("RunOnStartup", false).toBool());
    loadCurrentSettings();
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    // Both calls end in applyAccountControls, which uses controls from the account and media
    // groups, so they must come after all groups are built. The dialog starts as signed out.
    revertPinSettings();
    setlogined(false);
}

void SettingsDialog::fitToScreen(const QScreen* screen)
{
    constexpr int kTitleBar = 40;
    // The window may take the free height less the title bar, which the dialog's own size leaves
    // out: 1040 free pixels give a limit of 1000. Without a screen the size stays as it is.
    if (screen)
        resize(m_page->fittedWindowSize(sizeHint(), screen->availableGeometry().height() - kTitleBar));
}

void SettingsDialog::setVisible(bool visible)
{
    // Fitted only on the way from hidden to shown, and before the base class shows it, so a
    // repeated call with true keeps the size the user sees.
    if (visible && !isVisible())
        fitToScreen(screen());
    QDialog::setVisible(visible);
}

QGroupBox* SettingsDialog::buildAccountGroup()
{
    auto* group = new QGroupBox(tr("Account && Security"), this);
    auto* layout = new QVBoxLayout(group);
    nicknameEdit = new QLineEdit(group);
    nicknameEdit->setObjectName(QStringLiteral("nicknameEdit"));
    nicknameEdit->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("[\\sA-Za-zА-Яа-яёЁ0-9_\\.\\,\\-@\\+\\#\\[\\]\\(\\)]{0,70}"), Qt::CaseSensitive),
        nicknameEdit));
    auto* nickRow = row({new QLabel(tr("Nickname"), group)});
    nickRow->addStretch();
    nickRow->addWidget(nicknameEdit);
    layout->addLayout(nickRow);

    pinCheckBox = new QCheckBox(tr("Enable PIN code"), group);
    changePinButton = new QPushButton(tr("Change..."), group);
    auto* pinRow = row({pinCheckBox});
    pinRow->addWidget(changePinButton, 0, Qt::AlignRight);
    layout->addLayout(pinRow);
    destructivePinCheckBox = new QCheckBox(tr("Enable destructive PIN code"), group);
    changeDestructivePinButton = new QPushButton(tr("Change..."), group);
    auto* dpinRow = row({destructivePinCheckBox});
    dpinRow->addWidget(changeDestructivePinButton, 0, Qt::AlignRight);
    layout->addLayout(dpinRow);
    auto* note = new QLabel(tr("Account is permanently erased when it is entered as a regular PIN."), group);
    note->setWordWrap(true);
    layout->addWidget(note);
    passwordButton = new QPushButton(tr("Change password"), group);
    layout->addWidget(passwordButton);

    connect(passwordButton, &QPushButton::clicked, this, &SettingsDialog::onChangePasswordButtonClicked);
    connect(changePinButton, &QPushButton::clicked, this, [this] {
        // setChecked emits toggled but not clicked, so setEnabledPinCode does not run as well and
        // only one PIN dialog opens. If that is cancelled, revertPinSettings puts the tick back to
        // the real state.
        pinCheckBox->setChecked(true);
        setPinCode();
    });
    connect(pinCheckBox, &QCheckBox::clicked, this, &SettingsDialog::setEnabledPinCode);
    connect(changeDestructivePinButton, &QPushButton::clicked, this, [this] {
        destructivePinCheckBox->setChecked(true);
        setDPinCode();
    });
    connect(destructivePinCheckBox, &QCheckBox::clicked, this, &SettingsDialog::setEnabledDPinCode);
    return group;
}

QGroupBox* SettingsDialog::buildAppearanceGroup()
{
    auto* group = new QGroupBox(tr("Appearance"), this);
    QVBoxLayout* layout = optionGroupLayout(group);
    languageBox = new QComboBox(group);
    auto* languageRow = row({});
    languageRow->addWidget(new QLabel(tr("Language"), group), 5);
    languageRow->addWidget(languageBox, 5);
    layout->addLayout(languageRow);
    fillLanguages();

    fontLabel = new QLabel(group);
    auto* fontButton = new QPushButton(tr("Select..."), group);
    auto* fontRow = row({new QLabel(tr("Font"), group)});
    fontRow->addStretch();
    fontRow->addWidget(fontLabel);
    fontRow->addStretch();
    fontRow->addWidget(fontButton);
    layout->addLayout(fontRow);
    connect(fontButton, &QPushButton::clicked, this, &SettingsDialog::changeFont);

    soundsCheckBox = new QCheckBox(tr("Enable sounds"), group);
    configureSoundsButton = new QPushButton(tr("Configure..."), group);
    auto* soundRow = row({soundsCheckBox});
    soundRow->addStretch();
    soundRow->addWidget(configureSoundsButton);
    layout->addLayout(soundRow);
    follow(soundsCheckBox, configureSoundsButton);
    connect(configureSoundsButton, &QPushButton::clicked, this, [this] {
        ConfigureSoundsWidget sounds(m_settings, this);
        sounds.setWindowModality(Qt::WindowModal);
        sounds.exec();
    });

    ignoreDpiCheckBox = new QCheckBox(tr("Ignore system DPI scaling settings"), group);
    layout->addWidget(ignoreDpiCheckBox);
    return group;
}

QGroupBox* SettingsDialog::buildChatsGroup()
{
    auto* group = new QGroupBox(tr("Chats"), this);
    QVBoxLayout* layout = optionGroupLayout(group);
    restoreWindowsCheckBox = new QCheckBox(tr("Restore previously opened windows after launch"), group);
    openChatCheckBox = new QCheckBox(tr("Open chat window when a message is received"), group);
    showPopupsCheckBox = new QCheckBox(tr("Show popup notifications"), group);
    for (QCheckBox* box : {restoreWindowsCheckBox, openChatCheckBox, showPopupsCheckBox})
        layout->addWidget(box, 0, Qt::AlignLeft);
    popupSecondsBox = new QSpinBox(group);
    // setValue clamps to this range, so a stored 90 shows as 60, and the next OK writes 60 back to
    // the store.
    popupSecondsBox->setRange(1, 60);
    auto* popupRow = row({});
    popupRow->addSpacing(20);
    popupRow->addWidget(new QLabel(tr("Hide popups after"), group));
    popupRow->addStretch();
    popupRow->addWidget(popupSecondsBox);
    popupRow->addSpacing(5);
    popupRow->addWidget(new QLabel(tr("seconds"), group));
    layout->addLayout(popupRow);
    follow(showPopupsCheckBox, popupSecondsBox);
    return group;
}

QGroupBox* SettingsDialog::buildMediaGroup()
{
    auto* group = new QGroupBox(tr("Media"), this);
    QVBoxLayout* layout = optionGroupLayout(group);
    autoDownloadCheckBox = new QCheckBox(tr("Automatically download incoming files"), group);
    showImagesCheckBox = new QCheckBox(tr("Display images in chat history"), group);
    preloadImagesCheckBox = new QCheckBox(tr("Preload images from URLs"), group);
    selectedContactsCheckBox = new QCheckBox(tr("Preload images from URLs only for selected contacts"), group);
    selectContactsButton = new QPushButton(tr("Select"), group);
    layout->addWidget(autoDownloadCheckBox);
    layout->addWidget(showImagesCheckBox);
    auto* preloadRow = row({});
    preloadRow->addSpacing(20);
    preloadRow->addWidget(preloadImagesCheckBox);
    layout->addLayout(preloadRow);
    auto* selectedRow = row({});
    selectedRow->addSpacing(20);
    selectedRow->addWidget(selectedContactsCheckBox);
    selectedRow->addWidget(selectContactsButton);
    layout->addLayout(selectedRow);

    downloadPathEdit = new QLineEdit(group);
    downloadPathEdit->setObjectName(QStringLiteral("downloadPathEdit"));
    auto* browseButton = new QPushButton(QStringLiteral("..."), group);
    browseButton->setFixedSize(30, downloadPathEdit->sizeHint().height() + 2);
    auto* pathRow = row({});
    pathRow->addWidget(new QLabel(tr("Download files to:"), group), 5);
    pathRow->addWidget(downloadPathEdit, 4);
    pathRow->addWidget(browseButton, 1);
    layout->addLayout(pathRow);

    follow(showImagesCheckBox, preloadImagesCheckBox);
    // Hiding images also unticks preloading, and that toggle runs on: it disables the contacts box
    // through follow and the Select button through applyAccountControls. Showing images again
    // enables the preload box but does not tick it.
    connect(showImagesCheckBox, &QCheckBox::toggled, preloadImagesCheckBox, [this](bool on) {
        if (!on)
            preloadImagesCheckBox->setChecked(false);
    });
    follow(preloadImagesCheckBox, selectedContactsCheckBox);
    // The selection is sent to the server: it also waits for the sign-in.
    connect(preloadImagesCheckBox, &QCheckBox::toggled, this, &SettingsDialog::applyAccountControls);
    connect(selectContactsButton, &QPushButton::clicked, this, [this] {
        selectedContactsCheckBox->setChecked(true);
        onUserListAutoloadUrlClicked();
    });
    connect(selectedContactsCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        // Offline the tick is just an option kept for OK; the contact window opens from here only
        // when signed in.
        if (checked && m_signedIn)
            onUserListAutoloadUrlClicked();
    });
    connect(browseButton, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, tr("Choose a destination directory"), downloadPathEdit->text(), QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
            downloadPathEdit->setText(folder);
    });
    return group;
}

QGroupBox* SettingsDialog::buildGeneralGroup()
{
    auto* group = new QGroupBox(tr("General"), this);
    QVBoxLayout* layout = optionGroupLayout(group);
    debugLogCheckBox = new QCheckBox(tr("Write debug information"), group);
    runOnStartupCheckBox = new QCheckBox(tr("Start Varno when I log in to the desktop"), group);
    layout->addWidget(debugLogCheckBox, 0, Qt::AlignLeft);
    layout->addWidget(runOnStartupCheckBox, 0, Qt::AlignLeft);
    return group;
}

void SettingsDialog::fillLanguages()
{
    languageBox->clear();
    // The visible text is the language's name and the code travels as item data: setSettings looks
    // an entry up by name, confirmRestart reads the code.
    for (const QString& code : GlobalSettings::availableLanguages())
        languageBox->addItem(getLanguageName(code), code);
}

void SettingsDialog::setSettings(GlobalSettings* settings)
{
    m_settings = settings;
    if (m_settings) {
        // findText gives -1 for a language that is not in the list; the box then has no current
        // entry and confirmRestart sees an empty code, which counts as no change.
        languageBox->setCurrentIndex(languageBox->findText(getLanguageName(m_settings->language())));
        ignoreDpiCheckBox->setChecked(m_settings->ignoreDPIScaling());
    }
    loadCurrentSettings();
}

QString SettingsDialog::getNickname() const
{
    // White space at the ends goes and runs inside shrink to one space: "  Ann   Lee " gives "Ann
    // Lee".
    return nicknameEdit->text().simplified();
}

void SettingsDialog::setNickname(const QString& nickname)
{
    // A nickname the user is typing stays, whatever the account's own
    // nickname becomes meanwhile (a reconnection brings it again).
    const bool typing = isVisible() && nicknameEdit->text() != m_ownNickname;
    // The typing test had to be made against the old nickname, before this line. With own name
    // Ann, Anna typed and Ann2 arriving, the field keeps Anna and only m_ownNickname moves; a
    // hidden dialog always takes the new name.
    m_ownNickname = nickname;
    if (!typing)
        nicknameEdit->setText(nickname);
}

bool SettingsDialog::nicknameTyped() const
{
    // Both sides are simplified, so extra spaces alone do not count as a new nickname and do not
    // hold up an offline OK.
    return getNickname() != m_ownNickname.simplified();
}

void SettingsDialog::setlogined(const bool& logined)
{
    m_signedIn = logined;
    applyAccountControls();
}

// What these controls change is sent at once or never: off until it can
// reach the server. The PIN's own controls need a PIN set besides.
void SettingsDialog::applyAccountControls()
{
    // The destructive PIN depends on the regular one: its box and button are enabled only while a
    // regular PIN is set.
    const bool pinSet = User::isPinSet();
    const QString note = m_signedIn ? QString() : tr("Varno is offline");
    const QList<QPair<QWidget*, bool>> controls{{nicknameEdit, true},
                                                {pinCheckBox, true},
                                                {changePinButton, pinSet},
                                                {destructivePinCheckBox, pinSet},
                                                {changeDestructivePinButton, pinSet},
                                                {passwordButton, true},
                                                {selectContactsButton, preloadImagesCheckBox->isChecked()}};
    for (const auto& [control, wanted] : controls) {
        control->setEnabled(m_signedIn && wanted);
        control->setToolTip(note);
    }
}

void SettingsDialog::showFontSample(const QFont& font, double points)
{
    // The label is more than a sample: its font is the pending choice, and storeOptions takes it
    // from here. The points come as a parameter because a font sized in pixels reports -1 from
    // pointSizeF.
    fontLabel->setFont(font);
    fontLabel->setText(QStringLiteral("%0 %1pt").arg(font.family()).arg(points, 0, 'g'));
    fontLabel->update();
}

void SettingsDialog::loadCurrentSettings()
{
    if (!m_settings)
        return;
    QFont font = m_settings->msgFont();
    if (font.pointSizeF() > 0)
        font.setPixelSize(int(pointsToPixels(font.pointSizeF(), kDpi)));
    // Rounding makes good the fraction lost in the cut to whole pixels. With 72 points to the
    // inch, 10 points are 13.33 pixels, cut to 13; that is 9.75 points, shown as 10.
    showFontSample(font, std::round(pixelsToPoints(font.pixelSize(), kDpi)));

    selectedContactsCheckBox->setChecked(m_settings->fEnableImageDownloadRestriction());
    soundsCheckBox->setChecked(m_settings->fEnableSounds());
    restoreWindowsCheckBox->setChecked(m_settings->fRestoreDialogs());
    openChatCheckBox->setChecked(m_settings->fOpenNewDialogs());
    showPopupsCheckBox->setChecked(m_settings->showPopupOnMessages());
    popupSecondsBox->setValue(m_settings->timeToClosePopup());
    autoDownloadCheckBox->setChecked(m_settings->fFilesAutoload());
    showImagesCheckBox->setChecked(m_settings->fShowImages());
    // Set after the images box: when its stored value switches that one off, it unticks
    // preloading, and a stored tick set earlier would be lost.
    preloadImagesCheckBox->setChecked(m_settings->fUrlImageDownload());
    downloadPathEdit->setText(m_settings->downloadPath());
    debugLogCheckBox->setChecked(m_settings->writeDebugLogs());
}

void SettingsDialog::changeFont()
{
    QFont font = m_settings ? m_settings->msgFont() : fontLabel->font();
    if (font.pixelSize() > 0)
        font.setPointSizeF(pixelsToPoints(font.pixelSize(), kDpi));
    QFontDialog dialog(font, this);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QFont chosen = dialog.selectedFont();
    // Read before setPixelSize, which drops the point size; afterwards pointSizeF would give -1.
    const double points = chosen.pointSizeF();
    if (points > 0)
        chosen.setPixelSize(int(pointsToPixels(points, kDpi)));
    showFontSample(chosen, points);
}

void SettingsDialog::sendPin(PinKind kind, bool enable, char* pass, int passlen, char* pin, int pinlen)
{
    if (kind == PinKind::Regular) {
        // isSignalConnected is a protected member of QObject, so it is asked here and handOver
        // gets only the answer. The lambda runs before handOver returns, so the parameters it
        // holds by reference still exist.
        handOver(isSignalConnected(QMetaMethod::fromSignal(&SettingsDialog::pinCodeSeted)), pass, passlen, pin, pinlen,
                 [&] { emit pinCodeSeted(enable, pass, passlen, pin, pinlen); });
    } else {
        handOver(isSignalConnected(QMetaMethod::fromSignal(&SettingsDialog::dpinCodeSeted)), pass, passlen, pin, pinlen,
                 [&] { emit dpinCodeSeted(enable, pass, passlen, pin, pinlen); });
    }
}

void SettingsDialog::askPin(PinKind kind)
{
    // The dialog goes (and wipes its fields) as soon as this returns.
    std::unique_ptr<PinCodeDialog> dialog;
    if (kind == PinKind::Regular)
        dialog = std::make_unique<AcceptPinDialog>(this);
    else
        dialog = std::make_unique<AcceptDestructivePinDialog>(this);
    dialog->setWindowModality(Qt::WindowModal);
    // exec runs its own event loop, so setlogined may have been called meanwhile and m_signedIn
    // must be looked at again. The order of the two tests matters: the offline box comes only
    // after OK, not after a cancel.
    if (dialog->exec() != QDialog::Accepted || !stillSignedIn()) {
        revertPinSettings();
        return;
    }
    char* pass = nullptr;
    const int passlen = dialog->getPassword(&pass);
    char* pin = nullptr;
    const int pinlen = dialog->getPin(&pin);
    // The entries were taken out above, so the dialog can go before the signal is emitted: its
    // fields are not kept while receivers run.
    dialog.reset();
    sendPin(kind, true, pass, passlen, pin, pinlen);
}

void SettingsDialog::confirmPinOff(PinKind kind)
{
    auto prompt = std::make_unique<SecureInputDialog>(this);
    prompt->setWindowModality(Qt::WindowModal);
    prompt->setTexts(tr("Confirm PIN change"), tr("Enter your account passoword to apply changes:"));
    if (prompt->exec() != QDialog::Accepted || !stillSignedIn()) {
        revertPinSettings();
        return;
    }
    char* pass = nullptr;
    const int passlen = prompt->getSecureText(&pass);
    prompt.reset();
    // Turning a PIN off needs the account password alone: the code goes out as null with length 0.
    sendPin(kind, false, pass, passlen, nullptr, 0);
}

bool SettingsDialog::stillSignedIn()
{
    return MessageBoxes::stillOnline(this, m_signedIn, tr("Settings"),
                                     tr("Varno is offline: nothing was changed. Try again once Varno is online."));
}

void SettingsDialog::setPinCode() { askPin(PinKind::Regular); }
void SettingsDialog::setDPinCode() { askPin(PinKind::Destructive); }

void SettingsDialog::setEnabledPinCode(bool checked)
{
    if (checked)
        askPin(PinKind::Regular);
    else
        confirmPinOff(PinKind::Regular);
}

void SettingsDialog::setEnabledDPinCode(bool checked)
{
    if (checked)
        askPin(PinKind::Destructive);
    else
        confirmPinOff(PinKind::Destructive);
}

void SettingsDialog::revertPinSettings()
{
    // The ticks are taken from User, not from the last click. This is a public slot, so code that
    // handles pinCodeSeted or dpinCodeSeted can call it once the PIN state is known; the controls
    // that need a set PIN then follow in applyAccountControls.
    pinCheckBox->setChecked(User::isPinSet());
    destructivePinCheckBox->setChecked(User::isDestructionPinSet());
    applyAccountControls();
}

void SettingsDialog::onChangePasswordButtonClicked()
{
    if (changePasswordWidget->exec() == QDialog::Accepted && stillSignedIn()) {
        char* oldpass = nullptr;
        const int oldlen = changePasswordWidget->getOldSecureText(&oldpass);
        char* newpass = nullptr;
        const int newlen = changePasswordWidget->getNewSecureText(&newpass);
        handOver(isSignalConnected(QMetaMethod::fromSignal(&SettingsDialog::passwordChanged)), oldpass, oldlen, newpass, newlen,
                 [&] { emit passwordChanged(oldpass, oldlen, newpass, newlen); });
    }
    // Runs on every path, cancelled and offline ones too, because this box is kept for the
    // dialog's whole life and would otherwise still hold the passwords when next opened.
    changePasswordWidget->secureClearAll();
}

void SettingsDialog::onUserListAutoloadUrlClicked()
{
    qDebug() << "SettingsDialog::onUserListAutoloadUrlClicked";
    SelectUserWidget selection(this);
    selection.setWindowModality(Qt::WindowModal);
    // Connected before the request goes out: userListRequested may be answered within the emit,
    // and that reply reaches the list through userListReplied. A later reply is still taken in
    // while exec runs. Both connections end with selection, which lives on the stack.
    connect(this, &SettingsDialog::userListReplied, &selection, &SelectUserWidget::updateList);
    // OK there writes the flags to the users at once, so cancelling the settings dialog afterwards
    // does not take them back.
    connect(&selection, &SelectUserWidget::updateUserList, this, &SettingsDialog::imageUsersChanged);
    emit userListRequested();
    selection.exec();
}

bool SettingsDialog::checkDownloadFolder()
{
    const QString path = downloadPathEdit->text();
    if (!path.isEmpty() && QFileInfo::exists(path))
        return true;
    if (MessageBoxes::exec(this, QMessageBox::Question, tr("Create folder?"),
                           tr("Destanation path \"%0\" does not exist\nCreate it?").arg(path),
                           QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // mkpath creates missing parent folders too. An empty path gives it nothing to create and ends
    // in the error box.
    if (path.isEmpty() || !QDir().mkpath(path)) {
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Error"), tr("Can not create \"%0\" folder.").arg(path),
                           QMessageBox::Ok);
        return false;
    }
    // A relative entry is resolved against the current directory, as mkpath did: "downloads" typed
    // with /data as the current directory becomes /data/downloads. storeOptions reads the field
    // later, so the full path is what gets stored.
    downloadPathEdit->setText(QDir(path).absolutePath());
    return true;
}

// Uses m_settings without a test, as confirmRestart does: accept tests it before calling either.
// Language and DPI scaling are left out here because they need a restart and are written by
// confirmRestart.
void SettingsDialog::storeOptions()
{
    m_settings->setWriteDebugLogs(debugLogCheckBox->isChecked());
    m_settings->setMsgFont(fontLabel->font());
    m_settings->setFEnableSounds(soundsCheckBox->isChecked());
    m_settings->setFEnableImageDownloadRestriction(selectedContactsCheckBox->isChecked());
    m_settings->setFOpenNewDialogs(openChatCheckBox->isChecked());
    m_settings->setFFilesAutoload(autoDownloadCheckBox->isChecked());
    m_settings->setFShowImages(showImagesCheckBox->isChecked());
    m_settings->setFUrlImageDownload(preloadImagesCheckBox->isChecked());
    m_settings->setFRestoreDialogs(restoreWindowsCheckBox->isChecked());
    m_settings->setDownloadPath(downloadPathEdit->text());
    m_settings->setShowPopupOnMessages(showPopupsCheckBox->isChecked());
    m_settings->setTimeToClosePopup(popupSecondsBox->value());
}

bool SettingsDialog::confirmRestart()
{
    const QString code = languageBox->currentData().toString();
    // An empty code means no language is selected and counts as unchanged. With "en" stored,
    // selecting "de" is a change and selecting "en" is none.
    const bool languageChanged = !code.isEmpty() && code != m_settings->language();
    const bool dpiChanged = ignoreDpiCheckBox->isChecked() != m_settings->ignoreDPIScaling();
    if (!languageChanged && !dpiChanged)
        return true;
    // Neither of the two values is written until the user agrees; a refusal returns false and
    // accept leaves the dialog open.
    if (MessageBoxes::exec(this, QMessageBox::Warning, QString(), tr("Varno will restart for changes to take effect"),
                           QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return false;
    if (languageChanged)
        m_settings->setLanguage(code);
    m_settings->setIgnoreDPIScaling(ignoreDpiCheckBox->isChecked());
    emit needRestart();
    return true;
}

void SettingsDialog::storeRunOnStartup()
{
    const bool on = runOnStartupCheckBox->isChecked();
    QSettings(GlobalSettings::settingsFilePath(), QSettings::IniFormat).setValue("RunOnStartup", on);
    const QString error = AutostartEntry::apply(on, m_programPath);
    if (!error.isEmpty())
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Error"), error, QMessageBox::Ok);
}

void SettingsDialog::accept()
{
    // With no store OK does nothing and the dialog stays open. The folder check comes before
    // storeOptions because it may rewrite the path field that storeOptions reads.
    if (!m_settings || !checkDownloadFolder())
        return;
    // A new nickname cannot reach the server offline: the dialog stays open
    // with it, for an OK once Varno is online (or Cancel).
    if (nicknameTyped()
        && !MessageBoxes::stillOnline(
            this, m_signedIn, tr("Settings"),
            tr("Varno is offline: the nickname was not changed. Change it once Varno is online.")))
        return;
    storeOptions();
    if (!confirmRestart())
        return;
    storeRunOnStartup();
    // Queued: the save runs from the event loop of the store's thread, not within this call. The
    // method is found by name, so saveSettings must stay a slot or be marked Q_INVOKABLE.
    QMetaObject::invokeMethod(m_settings, "saveSettings", Qt::QueuedConnection);
    QDialog::accept();
}

void SettingsDialog::reject()
{
    // Escape and the window's close button come here too, so they discard pending options just as
    // Cancel does.
    loadCurrentSettings();
    // setNickname would not do here: the dialog is still visible, so it would take the changed
    // text for typing and keep it.
    nicknameEdit->setText(m_ownNickname);
    QDialog::reject();
}

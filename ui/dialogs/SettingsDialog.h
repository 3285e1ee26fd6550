#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QWeakPointer>

class ChangePassowordWidget;
class GlobalSettings;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QScreen;
class QLineEdit;
class QPushButton;
class QSpinBox;
class ScrollPage;
class SelectUserWidget;
class User;

// The one settings window: a view over the user settings, the desktop's
// autostart entry and the account state only the server changes (nickname,
// PIN codes, password). Secrets leave it as new[] buffers that the receiver
// owns and wipes; with nobody connected the dialog wipes them itself.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    // The store the option controls are filled from and written to (not owned).
    void setSettings(GlobalSettings* settings);
    // The program the autostart entry starts (the running program by default).
    void setProgramPath(const QString& path) { m_programPath = path; }

    QString getNickname() const;
    // The account's own nickname; the field shows it unless the user is
    // typing another one in the open dialog.
    void setNickname(const QString& nickname);
    // Whether the account is signed in on the connection: the controls that
    // ask the server (nickname, PIN codes, password, the contacts whose
    // images preload) are off without it, saying Varno is offline.
    void setlogined(const bool& logined);

signals:
    void passwordChanged(char* oldpass, int oldpass_len, char* newpass, int newpass_len);
    // The password and the code are new[] buffers the receiver wipes.
    void pinCodeSeted(bool enable, char* pass, int passlen, char* pin, int pinlen);
    void dpinCodeSeted(bool enable, char* pass, int passlen, char* pin, int pinlen);
    void needRestart();
    // The contact selection asks for the known users and hands back the allowed ones.
    void userListRequested();
    void imageUsersChanged();
    // Relayed to an open contact selection.
    void userListReplied(QHash<quint32, QWeakPointer<User>> users);

public slots:
    void onChangePasswordButtonClicked();
    void loadCurrentSettings();
    void setDPinCode();
    void onUserListAutoloadUrlClicked();
    void setPinCode();
    void setEnabledPinCode(bool checked);
    void setEnabledDPinCode(bool checked);
    void revertPinSettings();
    void accept() override;
    void reject() override;
    void setVisible(bool visible) override;
    // Sized for the screen: whole where it has room, else scrolling, with
    // its buttons on the screen below the title bar.
    void fitToScreen(const QScreen* screen);

private slots:
    void changeFont();

private:
    enum class PinKind { Regular, Destructive };
    QGroupBox* buildAccountGroup();
    QGroupBox* buildAppearanceGroup();
    QGroupBox* buildChatsGroup();
    QGroupBox* buildMediaGroup();
    QGroupBox* buildGeneralGroup();
    void fillLanguages();
    void showFontSample(const QFont& font, double points);
    void askPin(PinKind kind);
    void confirmPinOff(PinKind kind);
    // The connection may have gone while a PIN or password box was open:
    // then nothing is sent, and a box says so. False when offline.
    bool stillSignedIn();
    // Whether the field holds another nickname than the account's own.
    bool nicknameTyped() const;
    void sendPin(PinKind kind, bool enable, char* pass, int passlen, char* pin, int pinlen);
    bool checkDownloadFolder();
    bool confirmRestart();
    void storeOptions();
    void storeRunOnStartup();
    void applyAccountControls();

    QPointer<GlobalSettings> m_settings;
    QString m_programPath;
    QString m_ownNickname;
    ScrollPage* m_page = nullptr;

    QLabel* fontLabel = nullptr;
    QCheckBox* openChatCheckBox = nullptr;
    QCheckBox* soundsCheckBox = nullptr;
    QCheckBox* runOnStartupCheckBox = nullptr;
    QCheckBox* autoDownloadCheckBox = nullptr;
    QCheckBox* showImagesCheckBox = nullptr;
    QCheckBox* preloadImagesCheckBox = nullptr;
    QCheckBox* selectedContactsCheckBox = nullptr;
    QCheckBox* restoreWindowsCheckBox = nullptr;
    QCheckBox* pinCheckBox = nullptr;
    QCheckBox* destructivePinCheckBox = nullptr;
    QPushButton* changePinButton = nullptr;
    QPushButton* changeDestructivePinButton = nullptr;
    QPushButton* selectContactsButton = nullptr;
    QPushButton* passwordButton = nullptr;
    bool m_signedIn = false;
    QPushButton* configureSoundsButton = nullptr;
    QCheckBox* showPopupsCheckBox = nullptr;
    QSpinBox* popupSecondsBox = nullptr;
    QLineEdit* nicknameEdit = nullptr;
    QLineEdit* downloadPathEdit = nullptr;
    QComboBox* languageBox = nullptr;
    QCheckBox* ignoreDpiCheckBox = nullptr;
    QCheckBox* debugLogCheckBox = nullptr;
    ChangePassowordWidget* changePasswordWidget = nullptr;
};

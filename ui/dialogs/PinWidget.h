#pragma once

#include <QTimer>
#include <QWidget>

class ElidedButton;
class QLabel;
class SecureLineEdit;

// The PIN lock page of the main window: four digits unlock the session, or
// the user logs out. The PIN leaves the page as a new[] buffer plus length in
// pinEntered; the receiver owns and wipes it. While an answer is awaited the
// inputs are disabled; without an answer within 30 s they come back.
class PinWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PinWidget(QWidget* parent = nullptr);

    static constexpr int answerTimeoutMs = 30000;
    // Tests shorten the wait for an answer.
    void setAnswerTimeoutForTesting(int ms) { answerTimer.setInterval(ms); }
    bool isWaitingForAnswer() const { return answerTimer.isActive(); }
    int answerTimeout() const { return answerTimer.interval(); }

signals:
    void logout();
    void pinEntered(char* pass, int passlen);

public slots:
    void setAnswer(QString text, bool ok, bool lock = false);
    void enableInput();
    void disableInput();
    void setFoucusToPin();
    void clearPin();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void submit();
    void onNoAnswer();
    void setInputsEnabled(bool enabled);

    QTimer answerTimer;
    SecureLineEdit* pinEdit;
    ElidedButton* unlockButton;
    ElidedButton* logoutButton;
    QLabel* answerLabel;
};

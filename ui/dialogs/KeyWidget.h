#pragma once

#include "model/User.h"

#include <QPoint>
#include <QSharedPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

// The frameless panel in which the user compares a dialogue's shared key
// text (own signing key XOR the contact's, grouped upper-case hex) with the
// contact out of band and, when both agree, trusts the contact.
class KeyWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KeyWidget(QWidget* parent = nullptr);

    void setUser(const QSharedPointer<User>& user);
    void hideTrustButton();
    // Empty: trusting can reach the server. Else the trust button is off and
    // shows the note as its tooltip (the request would be lost).
    void setOfflineNote(const QString& note);

    // The shared key's hex digits grouped for reading: two-digit pairs, three
    // spaces after every fourth pair, a line feed after every eighth.
    static QString groupKeyText(const QString& hex);
    // True when both texts hold the same hexadecimal digits (case, spaces and
    // line breaks aside) and there is at least one.
    static bool sameKeyText(const QString& a, const QString& b);

signals:
    void trustClicked();

public slots:
    void showImageComparedResult(bool match);
    void onExportButtonClicked();
    void onImportButtonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void onTextChanged(const QString& text);

private:
    void buildLayout();
    void fill(const User& user);
    void showResult(const QString& text, bool good);
    void confirmTrust();
    void setTexts(const QString& name);

    QPoint dragOffset;
    bool dragging = false;
    bool trustAllowed = true;
    QString offlineNote;
    QLabel* titleLabel;
    QTextBrowser* infoBrowser;
    QLabel* explanationLabel;
    QLabel* keyLabel;
    QPushButton* copyButton;
    QLabel* instructionLabel;
    QLineEdit* pasteEdit;
    QLabel* warningLabel;
    QLabel* compareResultLabel;
    QPushButton* trustButton;
};

#pragma once

#include <QObject>
#include <QString>

class ElidedButton;
class QLabel;
class QVBoxLayout;
class QWidget;

// The contact-request bar of a conversation window: a line of text and the
// buttons "Add user to contact list" and "Decline" in a centred row. Only
// armed buttons report their clicks (a dialogue with a known partner). While
// the account is not signed in on a connection the buttons are off, with a
// note saying why: the server would never hear of the request.
class RequestBar : public QObject
{
    Q_OBJECT
public:
    explicit RequestBar(QWidget* window);

    QLabel* label() const { return m_label; }
    ElidedButton* acceptButton() const { return m_accept; }
    ElidedButton* declineButton() const { return m_decline; }
    // Adds the text (top, centred) and then the row of buttons.
    void addTo(QVBoxLayout* layout);
    void show(const QString& text, bool accept, bool decline);
    void showButtons(bool accept, bool decline);
    void hideAll();
    void setArmed(bool armed) { m_armed = armed; }
    // Empty: the requests can reach the server. Else the buttons are off and
    // show the note as their tooltip.
    void setOfflineNote(const QString& note);

signals:
    void accepted();
    void declined();

private:
    QLabel* m_label;
    ElidedButton* m_accept;
    ElidedButton* m_decline;
    bool m_armed = false;
};

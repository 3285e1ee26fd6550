#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QTextBrowser;
class QTimer;

// One notification at the bottom-right of the screen: a title, an avatar and
// a plain text (a sender's name before it in a group). A press on it reports
// its value and closes it; it is deleted when closed. The stack may give it
// another message to show while it is open.
class Popup : public QWidget
{
    Q_OBJECT
public:
    static constexpr int popupWidth = 327;
    static constexpr int popupHeight = 87;

    explicit Popup(const QString& avatar, QWidget* parent = nullptr);

    // The picture beside the text (empty: the default one).
    void setAvatar(const QString& avatar);
    void setValue(const QVariant& value) { m_value = value; }
    QVariant value() const { return m_value; }
    // The title given, and the title shown (elided with "…" where it does not fit).
    QString title() const;
    QString shownTitle() const;
    // What the popup shows.
    QString shownText() const;
    // Closes the popup after that many seconds from now (0 or less: never),
    // in place of an earlier time.
    void closeAfter(int seconds);
    // The card with its rounded corners, in the popup's coordinates: what is
    // not transparent.
    QRegion cardShape() const;

signals:
    void clicked(QVariant value);

public slots:
    void setText(const QString& text);
    void setTitle(const QString& text);
    void setUsername(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showText();
    void showTitle();

    QWidget* m_inner;
    QTimer* m_closeTimer;
    QTextBrowser* m_browser;
    QLabel* m_title;
    QLabel* m_avatar;
    QString m_avatarPath;
    QVariant m_value;
    QString m_text;
    QString m_titleText;
    QString m_username;
};

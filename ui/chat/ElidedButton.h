#pragma once

#include <QPushButton>

// A push button that cuts its text at the right end with an ellipsis when it
// is too narrow, keeping the full text and leaving room for its icon.
class ElidedButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ElidedButton(QWidget* parent = nullptr);
    ElidedButton(const QString& text, QWidget* parent = nullptr);
    ElidedButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

    // Hides QPushButton::setText: the base button always holds the cut form.
    void setText(const QString& text);
    QString fullText() const { return m_fullText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_fullText;
};

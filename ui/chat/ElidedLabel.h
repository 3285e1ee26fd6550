#pragma once

#include <QLabel>

// A label that cuts its text at the right end with an ellipsis when it is too
// narrow, keeping the full text. Emits clicked() on a left-button click.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Hides QLabel::setText: the base label always holds the cut form.
    void setText(const QString& text);
    QString fullText() const { return m_fullText; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_fullText;
};

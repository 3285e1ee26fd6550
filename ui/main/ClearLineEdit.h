#pragma once

#include <QIcon>
#include <QLineEdit>

class QLabel;
class QToolButton;

// A search field: a search icon and a placeholder label on the left while it
// is empty, a clear button on the right while it holds text.
class ClearLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit ClearLineEdit(const QIcon& clearIcon, QWidget* parent = nullptr);

    // Sets the placeholder label's text; QLineEdit's own placeholder stays empty.
    void setPlaceholderText(const QString& text);
    QString placeholderLabelText() const;

public slots:
    void updateCloseButton(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* clearButton;
    QLabel* searchIconLabel;
    QLabel* placeholderLabel;
};

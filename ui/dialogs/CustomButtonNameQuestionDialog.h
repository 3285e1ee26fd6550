#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// A question with two buttons whose texts the caller chooses: the first
// accepts, the second (and closing the window) rejects.
class CustomButtonNameQuestionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CustomButtonNameQuestionDialog(QWidget* parent = nullptr);

    void setButtonTexts(const QString& acceptText, const QString& rejectText);
    void setQuestion(const QString& text);

private:
    QLabel* questionLabel;
    QPushButton* acceptButton;
    QPushButton* rejectButton;
};

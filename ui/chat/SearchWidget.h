#pragma once

#include <QDate>
#include <QWidget>

class QLineEdit;
class QPushButton;

// The search bar of a conversation window: a text searched upwards (older)
// or downwards in the page, a calendar that searches by date, and a close
// button. Enter searches upwards; Escape closes. The line turns red while
// nothing was found, until the next search or edit.
class SearchWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SearchWidget(QWidget* parent = nullptr);

    QLineEdit* edit() const { return searchEdit; }
    QPushButton* upButton() const { return searchUpButton; }
    QPushButton* downButton() const { return searchDownButton; }
    QPushButton* closeButton() const { return searchCloseButton; }
    QPushButton* calendarButton() const { return m_calendarButton; }

signals:
    // `up`: towards older messages. `msgId` is always 0 from the bar.
    void search(QString text, bool up, qlonglong msgId);
    void dateSearch(QDate date);
    void closed();

public slots:
    void setNotFound(bool notFound);
    void closeSearch();
    void showCalender();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void clearError();
    void searchTowards(bool up);

    QLineEdit* searchEdit;
    QPushButton* searchUpButton;
    QPushButton* searchDownButton;
    QPushButton* searchCloseButton;
    bool searchUp = true;
    QPushButton* m_calendarButton;
};

#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;
class QDialogButtonBox;

// Picks a day up to today; today is selected at first.
class CalendarWidget : public QDialog
{
public:
    explicit CalendarWidget(QWidget* parent = nullptr);

    QDate getDate() const;
    QCalendarWidget* calendarWidget() const { return calendar; }

private:
    QCalendarWidget* calendar;
    QDialogButtonBox* buttonBox;
};

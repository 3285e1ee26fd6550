/*
 * Lays a calendar and a row of buttons into a dialog of fixed size and returns the selected day.
 */
#include "ui/dialogs/CalendarWidget.h"

#include "ui/dialogs/DialogHints.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QVBoxLayout>

CalendarWidget::CalendarWidget(QWidget* parent)
    : QDialog(parent)
{
    setSizeGripEnabled(false);
    DialogHints::makeFixed(this);
    auto* content = new QWidget(this);
    // The numbers belong together: 10 pixels of space above and 215 of content make the 225 of the
    // fixed height set below, and the width of 258 is the same in both.
    content->setGeometry(0, 10, 258, 215);
    calendar = new QCalendarWidget(content);
    calendar->setMaximumDate(QDate::currentDate());
    calendar->setSelectedDate(QDate::currentDate());
    buttonBox = DialogHints::okCancel(this);
    buttonBox->setParent(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(calendar);
    layout->addWidget(buttonBox);
    setFixedSize(258, 225);
}

// Gives today when nothing was picked, also after a cancel, so the caller has to look at the
// dialog's result first.
QDate CalendarWidget::getDate() const { return calendar->selectedDate(); }

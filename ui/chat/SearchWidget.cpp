/*
 * Turns buttons, keys and edits into the signals search, dateSearch and closed; the receiver does
 * the searching and can answer through setNotFound. That answer lives in the dynamic property
 * "error" of the line edit, and searchUp keeps the direction of the last search made with a
 * button.
 */
#include "ui/chat/SearchWidget.h"

#include "core/Helpers.h"
#include "ui/dialogs/CalendarWidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace {
QPushButton* iconButton(const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(QString(), parent);
    button->setIcon(getScaledIcon(icon, QSize(16, 16)));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("type", QStringLiteral("search"));
    return button;
}

// A style sheet rule that selects on a dynamic property is not evaluated again when the property
// changes; unpolish and polish force that.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}
} // namespace

SearchWidget::SearchWidget(QWidget* parent)
    : QWidget(parent)
    , searchEdit(new QLineEdit(this))
    , searchUpButton(iconButton(QStringLiteral(":/icons/search_forward.png"), this))
    , searchDownButton(iconButton(QStringLiteral(":/icons/search_back.png"), this))
    , searchCloseButton(iconButton(QStringLiteral(":/icons/search_close.png"), this))
    , m_calendarButton(iconButton(QStringLiteral(":/icons/calendar.png"), this))
{
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(tr("Search"), this));
    layout->addWidget(searchEdit, 5);
    layout->addWidget(m_calendarButton);
    layout->addWidget(searchDownButton);
    layout->addWidget(searchUpButton);
    layout->addWidget(searchCloseButton);

    connect(m_calendarButton, &QPushButton::clicked, this, &SearchWidget::showCalender);
    connect(searchUpButton, &QPushButton::clicked, this, [this] { searchTowards(true); });
    connect(searchDownButton, &QPushButton::clicked, this, [this] { searchTowards(false); });
    connect(searchCloseButton, &QPushButton::clicked, this, [this] {
        // clear() does not emit textEdited, so closing sends closed() but no empty search.
        searchEdit->clear();
        clearError();
        emit closed();
        hide();
    });
    // textEdited reports changes by the user and not those made by code. Emptying the line sends
    // an empty search in the last button's direction.
    connect(searchEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        clearError();
        if (text.isEmpty())
            emit search(QString(), searchUp, 0);
    });
}

void SearchWidget::clearError()
{
    searchEdit->setProperty("error", false);
    repolish(searchEdit);
}

void SearchWidget::searchTowards(bool up)
{
    // The mark goes before the signal: a directly connected receiver may call setNotFound during
    // the emit, and clearing afterwards would wipe out its answer.
    clearError();
    emit search(searchEdit->text(), up, 0);
    searchUp = up;
}

void SearchWidget::setNotFound(bool notFound)
{
    searchEdit->setProperty("error", notFound);
    repolish(searchEdit);
}

void SearchWidget::closeSearch() { searchCloseButton->click(); }

void SearchWidget::showCalender()
{
    // exec() runs a nested event loop in which this bar, and the calendar as its child, can be
    // destroyed. The QPointer is then null, and the method returns without touching either.
    QPointer<CalendarWidget> calendar = new CalendarWidget(this);
    calendar->setWindowModality(Qt::WindowModal);
    const int answer = calendar->exec();
    if (!calendar)
        return;
    if (answer == QDialog::Accepted)
        emit dateSearch(calendar->getDate());
    calendar->deleteLater();
}

void SearchWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        searchCloseButton->click();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        qDebug() << "search on enter";
        // Enter leaves searchUp as it is, so a later emptying of the line still uses the last
        // button's direction.
        emit search(searchEdit->text(), true, 0);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SearchWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    searchEdit->setFocus(Qt::OtherFocusReason);
}

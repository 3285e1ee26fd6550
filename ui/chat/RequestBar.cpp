/*
 * Builds a hidden label and two hidden buttons, hands them to a layout in addTo, and turns clicks
 * into accepted() or declined(). Visibility, arming and the enabled state are set separately, so a
 * button can be shown and enabled and still report nothing. The widgets are created without a
 * parent; they get one through the layout that addTo fills.
 */
#include "ui/chat/RequestBar.h"

#include "ui/chat/ElidedButton.h"

#include <QBoxLayout>
#include <QLabel>
#include <QVariant>

namespace {
ElidedButton* requestButton(const QString& text, const QString& name)
{
    auto* button = new ElidedButton(text);
    button->setObjectName(name);
    button->setProperty("type", QStringLiteral("basic"));
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    // A parentless widget that is made visible opens as a window of its own, so the button stays
    // hidden until showButtons asks for it.
    button->hide();
    return button;
}
} // namespace

RequestBar::RequestBar(QWidget* window)
    : QObject(window)
    , m_label(new QLabel)
    , m_accept(requestButton(tr("Add user to contact list"), QStringLiteral("acceptRequestButton")))
    , m_decline(requestButton(tr("Decline"), QStringLiteral("declineRequestButton")))
{
    // Names of other people come into this text: never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->hide();
    // m_armed is read at the moment of the click, so setArmed also takes effect after the buttons
    // are shown.
    connect(m_accept, &ElidedButton::clicked, this, [this] {
        if (m_armed)
            emit accepted();
    });
    connect(m_decline, &ElidedButton::clicked, this, [this] {
        if (m_armed)
            emit declined();
    });
}

void RequestBar::addTo(QVBoxLayout* layout)
{
    layout->addWidget(m_label, 0, Qt::AlignTop | Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->addSpacing(10);
    row->addWidget(m_accept);
    row->addSpacing(10);
    row->addWidget(m_decline);
    row->addSpacing(10);
    layout->addLayout(row);
    layout->setAlignment(row, Qt::AlignHCenter);
}

void RequestBar::show(const QString& text, bool accept, bool decline)
{
    m_label->setText(text);
    m_label->show();
    showButtons(accept, decline);
}

void RequestBar::showButtons(bool accept, bool decline)
{
    m_accept->setVisible(accept);
    m_decline->setVisible(decline);
}

void RequestBar::hideAll()
{
    showButtons(false, false);
    m_label->hide();
}

void RequestBar::setOfflineNote(const QString& note)
{
    // An empty note both enables the buttons and clears the old tooltip.
    for (ElidedButton* button : {m_accept, m_decline}) {
        button->setEnabled(note.isEmpty());
        button->setToolTip(note);
    }
}

/*
 * Builds the message box with its overlaid buttons and lifetime menu, and filters what is pasted
 * or dropped into it. A lifetime picked in the menu goes through setNewTime, which reports it and
 * updates the label, while setTimerValue sets the same state from outside with this object's
 * signals blocked. The locked state lives in a dynamic property, so the style sheet and isLocked
 * read the same value. Pastes are compared with the insert filter before the base class sees them.
 */
#include "ui/chat/CustomTextEdit.h"

#include "core/Helpers.h"
#include "ui/chat/ChatResources.h"

#include <QActionGroup>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>

namespace {
// Menu position to seconds. The positions must follow the order of the menu texts in the
// constructor: position 4 is "1 minute" and holds 60.
const QMap<int, int>& standardLifetimes()
{
    static const QMap<int, int> values{{0, 0},      {1, 5},     {2, 15},     {3, 30},     {4, 60},
                                       {5, 3600},   {6, 86400}, {7, 604800}, {8, 2592000}};
    return values;
}
} // namespace

CustomTextEdit::CustomTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    ChatResources::init();
    setMinimumHeight(40);
    m_smileButton = makeButton(QStringLiteral(":/icons/smile_button.PNG"), tr("Send a sticker"),
                               QStringLiteral("smileButton"));
    m_timerButton = makeButton(QStringLiteral(":/icons/clock.png"), tr("Set messages lifetime"),
                               QStringLiteral("timerButton"));

    m_timerMenu = new QMenu(this);
    m_timerGroup = new QActionGroup(this);
    const QStringList texts{tr("Not limited"), tr("5 seconds"), tr("15 seconds"), tr("30 seconds"), tr("1 minute"),
                            tr("1 hour"),      tr("1 day"),     tr("1 week"),     tr("1 month")};
    for (const QString& text : texts) {
        QAction* action = m_timerMenu->addAction(text);
        action->setCheckable(true);
        m_timerGroup->addAction(action);
        // Picking an entry toggles two actions, the old one off and the new one on, so setNewTime
        // is called for both and skips the unchecked one.
        connect(action, &QAction::toggled, this, &CustomTextEdit::setNewTime);
    }
    // Fills in the actions' data, so it has to come after the loop that adds them to the group.
    setLifetimeValues(standardLifetimes());
    connect(m_timerButton, &QPushButton::clicked, this, &CustomTextEdit::openLifetimeMenu);

    m_timerLabel = new QLabel(this);
    m_timerLabel->setProperty("type", QStringLiteral("white"));
    m_timerLabel->setObjectName(QStringLiteral("timerLabel"));
    m_timerLabel->setMinimumSize(18, 18);
    m_timerLabel->setAlignment(Qt::Alignment(0x85));
    m_timerLabel->setAttribute(Qt::WA_TranslucentBackground);

    auto* inner = new QHBoxLayout;
    inner->setSpacing(0);
    inner->addStretch(10);
    inner->addWidget(m_timerButton, 0, Qt::AlignRight | Qt::AlignBottom);
    inner->addWidget(m_timerLabel, 0, Qt::AlignLeft | Qt::AlignBottom);
    inner->addWidget(m_smileButton, 0, Qt::AlignRight | Qt::AlignBottom);
    // The layout belongs to the text box itself, so the buttons lie over its area; the stretches
    // push them to the right.
    auto* outer = new QHBoxLayout(this);
    outer->addStretch();
    outer->addLayout(inner);
    setViewportMargins(20, 0, 20, 0);

    connect(m_smileButton, &QPushButton::clicked, this, &CustomTextEdit::smileClickled);
}

CustomTextEdit::~CustomTextEdit() = default;

// The "type" property and the object name give style sheets something to select the button by.
QPushButton* CustomTextEdit::makeButton(const QString& icon, const QString& tip, const QString& name)
{
    auto* button = new QPushButton(this);
    button->setIcon(getScaledIcon(icon, QSize(16, 16)));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    button->setProperty("type", QStringLiteral("white"));
    button->setObjectName(name);
    button->setAttribute(Qt::WA_TranslucentBackground);
    return button;
}

// Replaces the seconds of every entry; a position absent from the map gets 0, the same value as
// "Not limited" in the standard table.
void CustomTextEdit::setLifetimeValues(const QMap<int, int>& values)
{
    const QList<QAction*> actions = m_timerGroup->actions();
    for (int i = 0; i < actions.size(); ++i)
        actions.at(i)->setData(values.value(i, 0));
}

QList<QAction*> CustomTextEdit::lifetimeActions() const { return m_timerGroup->actions(); }

void CustomTextEdit::openLifetimeMenu()
{
    // The menu opens upwards, its bottom edge level with the button's top: with the button at y 60
    // and a menu 200 high, it starts at y -140, before mapping to the screen.
    const QPoint at(m_timerButton->x(), m_timerButton->y() - m_timerMenu->sizeHint().height());
    m_timerMenu->exec(mapToGlobal(at));
}

// Finds the chosen entry through sender(), so it must be reached by an action's toggled signal.
void CustomTextEdit::setNewTime(bool checked)
{
    if (!checked)
        return;
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const int seconds = action->data().toInt();
    emit timerValueUpdated(uint(seconds));
    showLifetime(seconds);
}

void CustomTextEdit::showLifetime(int seconds)
{
    m_timerLabel->setText(seconds != 0 ? durationToString(seconds, false) : QString());
}

void CustomTextEdit::setTimerValue(int seconds)
{
    // Blocks the signals of this object, not those of the actions: setChecked still runs
    // setNewTime, but its timerValueUpdated is swallowed.
    const bool wasBlocked = blockSignals(true);
    for (QAction* action : m_timerGroup->actions()) {
        if (action->data().toInt() == seconds) {
            action->setChecked(true);
            // Needed when the entry was checked already, since no toggled signal follows then. A
            // value that no entry holds leaves both the check mark and the label as they were.
            showLifetime(seconds);
        }
    }
    blockSignals(wasBlocked);
}

// Replaces the whole filter. Keys are stored in upper case, as the pasted text is compared, so
// letter case makes no difference.
void CustomTextEdit::setInsertFilter(const QMap<QString, uint>& filter)
{
    m_insertFilter.clear();
    for (auto it = filter.cbegin(); it != filter.cend(); ++it)
        m_insertFilter.insert(it.key().toUpper(), it.value());
}

void CustomTextEdit::insertFromMimeData(const QMimeData* source)
{
    // The entire pasted text must equal a key; a key inside a longer text passes. 0 means "not
    // listed", so a filter value of 0 never blocks.
    const uint blocked = m_insertFilter.value(source->text().toUpper(), 0);
    if (blocked != 0) {
        emit insertFiltered(blocked);
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

void CustomTextEdit::dropEvent(QDropEvent* event)
{
    // The window has taken what was dropped already; nothing lands at the drop point.
    QMimeData empty;
    // The base class still receives a drop event to finish its own drag handling, but one that
    // carries no data to insert.
    QDropEvent plain(event->posF(), event->dropAction(), &empty, event->mouseButtons(), event->keyboardModifiers(),
                     QEvent::Drop);
    QTextEdit::dropEvent(&plain);
}

void CustomTextEdit::lock() { setLocked(true); }
void CustomTextEdit::unlock() { setLocked(false); }
bool CustomTextEdit::isLocked() const { return property("locked").toBool(); }

void CustomTextEdit::setLocked(bool locked)
{
    // Polishing again makes the style sheet see the new "locked" value, but it can also change the
    // font, so the chosen one is put back afterwards.
    const QFont kept = font();
    m_smileButton->setEnabled(!locked);
    m_timerButton->setEnabled(!locked);
    setProperty("locked", locked);
    style()->polish(this);
    setFont(kept);
}

// Turning it on does nothing here: an edit begins with setEditingMessage.
void CustomTextEdit::setEditMode(bool on)
{
    if (on)
        return;
    m_editingMsg.reset();
    const bool wasBlocked = blockSignals(true);
    clear();
    blockSignals(wasBlocked);
}

QSize CustomTextEdit::minimumSizeHint() const { return QSize(0, 50); }

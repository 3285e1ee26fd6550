/*
 * Swaps the sticker picker and the input box and exchanges the splitter sizes along with them. A
 * non-empty m_normalState means that the plain sizes are stored and still have to be put back;
 * hide() does that and clears it. The picker's own sizes survive in m_stickerState for the next
 * show().
 */
#include "ui/chat/StickerDock.h"

#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/StickerWidget.h"

#include <QBoxLayout>
#include <QEvent>
#include <QSplitter>
#include <QStyle>

StickerDock::StickerDock(QWidget* window, QSplitter* splitter, QWidget* pageArea, QWidget* lowerArea,
                         CustomTextEdit* input)
    : QObject(window)
    , m_window(window)
    , m_splitter(splitter)
    , m_pageArea(pageArea)
    , m_lowerArea(lowerArea)
    , m_input(input)
{
    connect(m_input, &CustomTextEdit::smileClickled, this, &StickerDock::show);
}

bool StickerDock::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && isShown())
        hide();
    return QObject::eventFilter(watched, event);
}

bool StickerDock::isShown() const { return m_panel && m_panel->isVisible(); }

QByteArray StickerDock::stickerState() const { return isShown() ? m_splitter->saveState() : m_stickerState; }

void StickerDock::show()
{
    if (!m_panel) {
        // The panel takes the manager here, once, so setManager has to come before the first
        // show().
        m_panel = new StickerWidget(m_manager, m_window);
        if (auto* lower = qobject_cast<QBoxLayout*>(m_lowerArea->layout()))
            lower->insertWidget(1, m_panel);
        // Direct connections run in the order they were made: the input box is back and focused
        // before stickerChosen goes out.
        connect(m_panel, &StickerWidget::smileClicked, this, &StickerDock::hide);
        connect(m_panel, &StickerWidget::smileClicked, this, &StickerDock::stickerChosen);
        connect(m_panel, &StickerWidget::showSettings, this, &StickerDock::showSettings);
    }
    m_panel->loadCurrentPack();
    m_panel->show();
    m_panel->setFocus(Qt::OtherFocusReason);
    m_input->hide();
    m_normalState = m_splitter->saveState();
    m_pageArea->layout()->setContentsMargins(0, 0, 0, 0);
    if (!m_stickerState.isEmpty()) {
        m_splitter->restoreState(m_stickerState);
    } else {
        const int height = m_window->height();
        // With no stored sizes, a window 1000 high asks for 450 for the first part and 550 for the
        // second.
        m_splitter->setSizes({int(height * 0.45), int(height * 0.55)});
    }
    repolish(QStringLiteral("white"));
}

void StickerDock::hide()
{
    if (!m_panel)
        return;
    m_panel->hide();
    m_input->show();
    m_input->setFocus(Qt::OtherFocusReason);
    // Without this test a second hide() would store the plain sizes as the picker's.
    if (m_normalState.isEmpty())
        return; // already hidden
    m_stickerState = m_splitter->saveState();
    m_splitter->restoreState(m_normalState);
    m_normalState.clear();
    m_pageArea->layout()->setContentsMargins(0, 0, 0, 15);
    repolish(QString());
}

void StickerDock::repolish(const QString& color)
{
    m_splitter->setProperty("color", color);
    m_splitter->style()->unpolish(m_splitter);
    m_splitter->style()->polish(m_splitter);
    m_splitter->update();
}

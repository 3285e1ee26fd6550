/*
 * Shows how far a history synchronization has come, switching between a running state with Cancel
 * and an ended state with OK. Progress reports bring up the running state and the bar; success or
 * failure hides the bar and leaves a closing text. The widget does no synchronizing itself: Cancel
 * emits stopped and closes the window, and the receiver has to end the work.
 */
#include "ui/dialogs/HistoryProgressWidget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

HistoryProgressWidget::HistoryProgressWidget(QWidget* parent)
    : QWidget(parent)
    , statusLabel(new QLabel(tr("History is being synchronized, please wait"), this))
    , progressBar(new QProgressBar(this))
    , okButton(new QPushButton(tr("OK"), this))
    , cancelButton(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(tr("Sync chat history")); // as the menu entry that opens it
    setMinimumWidth(400);
    progressBar->setMinimum(0);
    // The finished text is wider than the window: it wraps, whole.
    statusLabel->setWordWrap(true);
    okButton->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(statusLabel);
    layout->addWidget(progressBar);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &QWidget::close);
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        emit stopped();
        close();
    });
}

void HistoryProgressWidget::keyPressEvent(QKeyEvent* event)
{
    // Escape presses whichever button the state offers: Cancel while running, so stopped is
    // emitted, or OK once ended, which just closes. isHidden() tells what hide() and show() set,
    // even if the window itself is not on screen.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        (cancelButton->isHidden() ? okButton : cancelButton)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Leaves the bar as it is: one hidden by an earlier end comes back with the next setProgress.
void HistoryProgressWidget::setWaiting()
{
    statusLabel->setText(tr("History is being synchronized, please wait"));
    okButton->hide();
    cancelButton->show();
}

void HistoryProgressWidget::setFinished(int unreadable)
{
    okButton->show();
    cancelButton->hide();
    progressBar->hide();
    statusLabel->setText(unreadable > 0
                             ? tr("Your local history has been synchronized with the server. Messages this device "
                                  "cannot read (no key was made for it): %1")
                                   .arg(unreadable)
                             : tr("Your local history has been successfully synchronized with the server"));
}

void HistoryProgressWidget::setFailed(const QString& reason)
{
    okButton->show();
    cancelButton->hide();
    progressBar->hide();
    statusLabel->setText(tr("History could not be synchronized: %1").arg(reason));
}

void HistoryProgressWidget::setMaximum(int maximum)
{
    progressBar->setMaximum(maximum);
}

// Only a value past the maximum ends the run: with a maximum of 10, p = 10 shows a full bar still
// running and p = 11 switches to the finished text.
void HistoryProgressWidget::setProgress(int maximum, int p)
{
    if (progressBar->maximum() != maximum)
        progressBar->setMaximum(maximum);
    if (maximum < p) {
        setFinished();
        return;
    }
    progressBar->setValue(p);
    // Emitted on each call that gets this far, not just the first, so receivers must cope with
    // repeats.
    emit started();
    statusLabel->setText(tr("History is being synchronized, please wait"));
    okButton->hide();
    progressBar->show();
    cancelButton->show();
}

// Moves the bar only; texts and buttons stay. From the unset -1, adding 5 gives 5, not 4.
// QProgressBar ignores a value above its maximum, so a step that overshoots leaves the bar where
// it was.
void HistoryProgressWidget::addToProgress(int p)
{
    // A bar that never had a value reads -1: count from its minimum.
    progressBar->setValue(qMax(progressBar->value(), progressBar->minimum()) + p);
}

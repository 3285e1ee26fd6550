/*
 * Answers a modal message box from timers that fire in the box's own event loop, while the action
 * that raised it is still blocked.
 */
#include "tests/support/BoxAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <memory>

namespace BoxAnswer {

QString answer(QMessageBox::StandardButton button, const std::function<void()>& action)
{
    struct State
    {
        QString text;
        bool done = false;
    };
    const auto state = std::make_shared<State>();
    const auto attempt = std::make_shared<std::function<void()>>();
    // Held weakly, because a function that owned itself would never be freed.
    const std::weak_ptr<std::function<void()>> weak = attempt;
    *attempt = [state, weak, button] {
        if (state->done)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            state->text = box->text();
            state->done = true;
            box->button(button)->click();
            return;
        }
        if (const auto next = weak.lock())
            QTimer::singleShot(10, *next);
    };
    QTimer::singleShot(0, *attempt);
    action();
    // Silences a poll still pending after the action, so that it cannot answer a later box.
    state->done = true;
    return state->text;
}

} // namespace BoxAnswer

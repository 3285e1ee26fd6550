#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ModalAnswer {

// Keeps a watch alive: the watch ends when the last copy goes.
using Watch = std::shared_ptr<void>;

// Every modal dialog of type T that shows while the returned watch is kept is
// handed to `answer` (which fills it in and closes it); with once set, only
// the first one. `answer` must close the dialog.
template<typename T>
[[nodiscard]] Watch each(std::function<void(T*)> answer, bool once = false)
{
    struct Poller
    {
        std::function<void(T*)> answer;
        bool once;
        bool done = false;
    };
    auto poller = std::make_shared<Poller>(Poller{std::move(answer), once});
    const std::weak_ptr<Poller> weak = poller;
    struct Step
    {
        std::weak_ptr<Poller> weak;
        void operator()() const
        {
            const auto p = weak.lock();
            if (!p || p->done)
                return;
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) {
                p->done = p->once;
                p->answer(dialog);
            }
            QTimer::singleShot(5, Step{weak});
        }
    };
    QTimer::singleShot(0, Step{weak});
    return poller;
}

template<typename T>
[[nodiscard]] Watch next(std::function<void(T*)> answer)
{
    return each<T>(std::move(answer), true);
}

} // namespace ModalAnswer

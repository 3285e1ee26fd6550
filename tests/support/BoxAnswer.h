#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace BoxAnswer {

// Runs `action`; a message box that it raises is answered with `button` as
// soon as it shows. Returns the box's text, empty when none showed.
QString answer(QMessageBox::StandardButton button, const std::function<void()>& action);

} // namespace BoxAnswer

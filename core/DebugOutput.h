#pragma once

// Whether debug messages are wanted by anyone. While they are not, the debug
// level of every logging category is off, so that qDebug() and the checks of
// QLoggingCategory::isDebugEnabled() cost nothing on the hot paths; the other
// levels (information, warnings, errors) stay as the logging rules set them.
// Called on the GUI thread, at start-up and whenever the debug log is switched.
namespace DebugOutput {

void setEnabled(bool enabled);
bool enabled();

} // namespace DebugOutput

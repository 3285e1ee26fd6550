#include "core/DebugOutput.h"

#include <QLoggingCategory>

#include <atomic>

namespace {

std::atomic<bool> s_enabled{true};
// The filter that was in place before ours (the logging rules): it decides
// first, ours only takes the debug level away.
QLoggingCategory::CategoryFilter s_rules = nullptr;
bool s_installed = false;

void filter(QLoggingCategory* category)
{
    if (s_rules)
        s_rules(category);
    if (!s_enabled.load())
        category->setEnabled(QtDebugMsg, false);
}

} // namespace

namespace DebugOutput {

void setEnabled(bool enabled)
{
    s_enabled.store(enabled);
    // Installing the filter runs it over every category there is; later
    // categories pass through it when they are made.
    const QLoggingCategory::CategoryFilter previous = QLoggingCategory::installFilter(&filter);
    if (!s_installed) {
        s_rules = previous;
        s_installed = true;
    }
}

bool enabled()
{
    return s_enabled.load();
}

} // namespace DebugOutput

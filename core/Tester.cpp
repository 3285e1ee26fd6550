#include "core/Tester.h"

#include <atomic>

static std::atomic<bool> s_enabled{false};

void Tester::init(bool enabled) { s_enabled = enabled; }
bool Tester::isEnabled() { return s_enabled; }

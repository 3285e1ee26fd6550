/*
 * Registers two resource collections once; the atomic exchange lets only the first caller do it.
 */
#include "core/Resources.h"

#include <QtGlobal>

#include <atomic>

static void initCoreResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(translations);
}

void Resources::init()
{
    static std::atomic<bool> done{false};
    if (!done.exchange(true))
        initCoreResources();
}

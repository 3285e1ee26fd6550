// Installs the crash handler as the program does, then fails as asked:
//   crash_helper <crash folder or ""> segv|abort|fpe|ill|bus|overflow|thread-overflow|thread-exit|wait
#include "app/CrashHandler.h"

#include <QByteArray>

#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// Must never show up in a crash file.
volatile char g_secret[] = "SECRET-KEY-MATERIAL-5d41402abc4b2a76";

static int recurse(volatile int depth)
{
    if (depth < 0)
        return 0;
    volatile char frame[512];
    frame[0] = char(depth);
    return recurse(depth + 1) + frame[0];
}

// A real invalid write; the undefined-behaviour checker of a sanitizer
// build must let it reach the crash handler.
__attribute__((no_sanitize("undefined"))) static void writeThroughNull()
{
    volatile int* null = nullptr;
    *null = 1;
}

int main(int argc, char* argv[])
{
    // An empty folder argument means the program folder.
    if (argc < 3 || !installCrashHandler(QString::fromLocal8Bit(argv[1])))
        return 64;
    const QByteArray mode(argv[2]);
    if (mode == "segv") {
        writeThroughNull();
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "fpe") {
        std::raise(SIGFPE);
    } else if (mode == "ill") {
        __builtin_trap();
    } else if (mode == "bus") {
        std::raise(SIGBUS);
    } else if (mode == "overflow") {
        return recurse(0);
    } else if (mode == "thread-overflow") {
        std::thread([] {
            installCrashStackForThread();
            recurse(0);
        }).join();
    } else if (mode == "thread-exit") {
        // A thread with a stack of its own that ends normally.
        std::thread([] { installCrashStackForThread(); }).join();
    } else if (mode == "wait") {
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    return g_secret[0] == 'S' ? 0 : 1;
}

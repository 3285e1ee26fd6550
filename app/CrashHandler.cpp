/*
 * On a fatal signal, writes one text report into a folder fixed at installation and then lets the
 * signal end the process. What the handler needs is prepared beforehand in static memory: the
 * folder, the alternate stack and a table of local-time offsets, since allocating and reading
 * time-zone data are ruled out inside a signal handler. The handler builds the file name and the
 * report in fixed buffers and writes them through system calls. The clock and file-name functions
 * at the end run the same calculations for ordinary code.
 */
#include "app/CrashHandler.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

char s_dir[PATH_MAX];
// Offsets of local time from UTC, worked out when the handler is installed
// for the year ahead (the handler cannot consult the time-zone database): the
// offset at installation and the moments at which it changes.
struct OffsetChange
{
    time_t at;
    long offset;
};
long s_baseOffset = 0;
OffsetChange s_offsetChanges[32];
int s_offsetChangeCount = 0;
constexpr std::size_t kAltStackSize = 64 * 1024;
// Serves the thread that calls installCrashHandler; other threads get their memory from
// ThreadAltStack.
alignas(16) char s_altStack[kAltStackSize];

bool setAltStack(char* stackMemory)
{
    stack_t stack{};
    stack.ss_sp = stackMemory;
    stack.ss_size = kAltStackSize;
    return sigaltstack(&stack, nullptr) == 0;
}

// A fixed buffer that formats without allocating.
class Text
{
public:
    // Text beyond the buffer is dropped silently; one byte is held back for the terminator that
    // str() writes.
    void add(const char* s)
    {
        while (*s && m_len < sizeof(m_buf) - 1)
            m_buf[m_len++] = *s++;
    }
    void add(char c) { const char s[2] = {c, 0}; add(s); }
    // Collects digits from the lowest up, pads with zeros to the width, then adds them in reverse:
    // 7 with width 2 is stored as 7, 0 and comes out as 07. The do loop gives the value 0 its one
    // digit.
    void number(unsigned long long v, int width = 1, int base = 10)
    {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 32);
        while (n < width && n < 32)
            digits[n++] = '0';
        while (n)
            add(digits[--n]);
    }
    // Two digits per byte, so a null pointer on a 64-bit system prints as 0x and sixteen zeros.
    void hex(const void* p) { add("0x"); number(reinterpret_cast<std::uintptr_t>(p), 2 * sizeof(void*), 16); }
    const char* str() { m_buf[m_len] = 0; return m_buf; }
    std::size_t size() const { return m_len; }
    void clear() { m_len = 0; }

private:
    char m_buf[PATH_MAX + 256];
    std::size_t m_len = 0;
};

// write() may take fewer bytes than asked, so the loop continues behind those taken. An
// interrupted call is repeated; any other error, or zero bytes written, ends the attempt.
void writeAll(int fd, const char* data, std::size_t size)
{
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= std::size_t(n);
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    // Counts from 0000-03-01 in eras of 400 years (146097 days); with years starting in March the
    // leap day comes last. Day 0 becomes 719468: era 4, day 135080 of the era, year 369, day 306
    // of that year, so mp is 10, which gives January 1. January and February belong to the next
    // civil year: 369 + 1600 + 1 = 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = (long long)yoe + era * 400 + (m <= 2);
}

void formatFileName(Text& out, long long localSeconds)
{
    long long days = localSeconds / 86400;
    long long rest = localSeconds % 86400;
    // Division rounds towards zero, so moments before 1970 need a step back: -1 gives day 0 and
    // rest -1, corrected to day -1 and 86399, that is 1969-12-31 23-59-59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    long long year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    out.add("crash_");
    out.number((unsigned long long)year, 4);
    out.add('-');
    // Month and hour are not padded, unlike day, minute and second.
    out.number(month);
    out.add('-');
    out.number(day, 2);
    out.add('_');
    out.number((unsigned long long)(rest / 3600));
    out.add('-');
    out.number((unsigned long long)(rest / 60 % 60), 2);
    out.add('-');
    out.number((unsigned long long)(rest % 60), 2);
    out.add(".dmp");
}

long offsetAt(time_t t)
{
    // Relies on the changes being in ascending order: the last one not later than t wins, and
    // before the first change the base offset holds.
    long offset = s_baseOffset;
    for (int i = 0; i < s_offsetChangeCount && s_offsetChanges[i].at <= t; ++i)
        offset = s_offsetChanges[i].offset;
    return offset;
}

long zoneOffset(time_t t)
{
    tm local;
    return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

const void* programCounter(void* context)
{
    if (!context)
        return nullptr;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    Q_UNUSED(uc)
    return nullptr;
#endif
}

void writeReport(int fd, int sig, const siginfo_t* info, void* context)
{
    Text t;
    t.add("Varno crash report\nsignal: ");
    t.number(unsigned(sig));
    t.add(" (");
    t.add(signalName(sig));
    t.add(")\ncode: ");
    // Printed as unsigned, so a negative code such as -6 reads 4294967290.
    t.number(unsigned(info ? info->si_code : 0));
    t.add("\naddress: ");
    t.hex(info ? info->si_addr : nullptr);
    t.add("\npc: ");
    t.hex(programCounter(context));
    t.add("\npid: ");
    t.number(unsigned(::getpid()));
    // Codes of 0 or below mark signals sent by a process, for example through kill() or raise();
    // only then is the sender's pid filled in. It shares memory with the fault address, so the two
    // are not both meaningful.
    if (info && info->si_code <= 0) {
        t.add("\nsent by pid: ");
        t.number(unsigned(info->si_pid));
    }
    t.add("\nbacktrace:\n");
    // The header goes out before the stack is walked, so it is already in the file if unwinding a
    // damaged stack fails.
    writeAll(fd, t.str(), t.size());

    void* frames[128];
    const int count = backtrace(frames, 128);
    // Writes straight to the descriptor, whereas backtrace_symbols() would allocate its result.
    backtrace_symbols_fd(frames, count, fd);

    // The module map turns the addresses above into file offsets.
    t.clear();
    t.add("maps:\n");
    writeAll(fd, t.str(), t.size());
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(maps, buf, sizeof(buf))) > 0)
            writeAll(fd, buf, std::size_t(n));
        ::close(maps);
    }
}

} // namespace

void writeCrashDump(int sig, siginfo_t* info, void* context)
{
    // Set by the first crash and never cleared, so a process writes at most one report; a second
    // crashing thread takes the waiting branch.
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    const int savedErrno = errno;
    if (!busy.test_and_set()) {
        Text path;
        path.add(s_dir);
        path.add('/');
        const time_t now = ::time(nullptr);
        formatFileName(path, (long long)now + offsetAt(now));
        // Readable by the owner only. A file of the same name, from a crash in the same second, is
        // overwritten.
        const int fd = ::open(path.str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeReport(fd, sig, info, context);
            ::fsync(fd);
            ::close(fd);
        }
    } else {
        // Another thread is writing the file and will end the process.
        const timespec wait = {5, 0};
        ::nanosleep(&wait, nullptr);
    }
    // Let the signal end the process with its usual status: when the fault
    // repeats on return, or the signal came from another process, the default
    // action now applies.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    // Still reached when running as a handler: the signal is blocked meanwhile, so the raised one
    // stays pending until the return.
    errno = savedErrno;
}

bool installCrashHandler(const QString& dir)
{
    const QString folder = dir.isEmpty()
        ? QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath()
        : dir;
    const QByteArray encoded = QFile::encodeName(folder);
    // Keeps 64 bytes free for the slash and the file name, which takes 29 characters at its
    // longest for a four-digit year.
    if (encoded.isEmpty() || encoded.size() >= int(sizeof(s_dir)) - 64)
        return false;
    std::memcpy(s_dir, encoded.constData(), std::size_t(encoded.size()) + 1);

    prepareCrashClock();

    // The first backtrace() loads the unwinder, which may allocate: do it here.
    void* frame[1];
    backtrace(frame, 1);

    // The stack must be in place before the handlers, which ask for it with SA_ONSTACK.
    if (!setAltStack(s_altStack))
        return false;

    struct sigaction action{};
    action.sa_sigaction = writeCrashDump;
    // SA_RESETHAND puts the default action back on entry, so the same signal cannot start the
    // handler twice.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    // sigaction() stands before "&& ok" so that the remaining signals are still installed after
    // one has failed.
    for (int sig : kSignals)
        ok = sigaction(sig, &action, nullptr) == 0 && ok;
    return ok;
}

namespace {
// One thread's alternate stack: switched off and freed when the thread ends
// (thread-local destructors run on the thread's own stack).
class ThreadAltStack
{
public:
    ThreadAltStack() = default;
    ThreadAltStack(const ThreadAltStack&) = delete;
    ThreadAltStack& operator=(const ThreadAltStack&) = delete;
    ~ThreadAltStack()
    {
        if (!m_memory)
            return;
        // The memory is freed only after this body, when the members are destroyed, so the kernel
        // has let go of it by then.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }

    bool install()
    {
        // A repeated call in the same thread registers the same memory again instead of allocating
        // anew.
        if (!m_memory)
            m_memory = std::make_unique<char[]>(kAltStackSize);
        return setAltStack(m_memory.get());
    }

private:
    std::unique_ptr<char[]> m_memory;
};
}

bool installCrashStackForThread()
{
    static thread_local ThreadAltStack stack;
    return stack.install();
}

void prepareCrashClock()
{
    tzset();
    const time_t now = ::time(nullptr);
    s_baseOffset = zoneOffset(now);
    s_offsetChangeCount = 0;
    // The offset in force just before the day being probed; the search below compares against it.
    long previous = s_baseOffset;
    // Probe day by day, then find each change to the second.
    for (int day = 1; day <= 400 && s_offsetChangeCount < 32; ++day) {
        time_t hi = now + time_t(day) * 86400;
        const long offset = zoneOffset(hi);
        if (offset == previous)
            continue;
        // lo keeps the previous offset and hi a different one. Halving a day's 86400 seconds takes
        // about 17 steps, until hi is the first second with the new offset. Going forward day by
        // day also leaves the table sorted, as offsetAt needs.
        time_t lo = hi - 86400;
        while (hi - lo > 1) {
            const time_t mid = lo + (hi - lo) / 2;
            (zoneOffset(mid) == previous ? lo : hi) = mid;
        }
        s_offsetChanges[s_offsetChangeCount++] = {hi, offset};
        previous = offset;
    }
}

qint64 crashClockLocalTime(qint64 utcSecondsSinceEpoch)
{
    return utcSecondsSinceEpoch + offsetAt(time_t(utcSecondsSinceEpoch));
}

QString crashDumpFileName(qint64 localSecondsSinceEpoch)
{
    Text name;
    formatFileName(name, localSecondsSinceEpoch);
    return QString::fromLatin1(name.str());
}

/*
 * Checks the pool through the futures that enqueue returns: results, exceptions, job order,
 * argument copies, parallel running and shutdown. Four cases use a single worker, so a job's place
 * in the queue decides when it runs. Two of those park the worker on a promise, the gate, which
 * freezes the queue while the test thread changes something; the gate has to open before anything
 * waits for the jobs behind it.
 */
#include "core/ThreadPool.h"

#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <numeric>

namespace {

// A zero wait polls the state without blocking, so the caller learns whether the job had already
// finished.
bool ready(const std::future<int>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

class TestThreadPool : public QObject
{
    Q_OBJECT
private slots:
    // Results and exceptions each land in their own future, and a job that
    // throws leaves its worker running the next ones.
    void futuresKeepResultsAndExceptions()
    {
        ThreadPool pool(1);
        std::vector<std::future<int>> results;
        for (int i = 0; i < 6; ++i)
            results.push_back(pool.enqueue(
                [](int n) {
                    // Jobs 1 and 4 throw; 0, 2, 3 and 5 return 0, 4, 9 and 25.
                    if (n % 3 == 1)
                        throw std::invalid_argument("bad job " + std::to_string(n));
                    return n * n;
                },
                i));
        // Queued behind both throwing jobs on the same worker, so it completes only if that worker
        // outlived them.
        std::future<void> done = pool.enqueue([] {});
        for (int i = 0; i < 6; ++i) {
            if (i % 3 == 1) {
                try {
                    results[std::size_t(i)].get();
                    QFAIL("the job's exception was lost");
                } catch (const std::invalid_argument& e) {
                    QCOMPARE(QString(e.what()), QString("bad job %1").arg(i));
                }
            } else {
                QCOMPARE(results[std::size_t(i)].get(), i * i);
            }
        }
        done.get();
    }

    void oneWorkerRunsInOrder()
    {
        ThreadPool pool(1);
        std::vector<int> order;   // touched by the single worker only
        std::vector<std::future<void>> done;
        for (int i = 0; i < 100; ++i)
            done.push_back(pool.enqueue([&order](int n) { order.push_back(n); }, i));
        // With one worker in queue order, the last job being done means the other 99 are too.
        // Waiting on its future also makes their writes to the vector visible here.
        done.back().get();
        std::vector<int> expected(100);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(order, expected);
    }

    // Arguments are copied when the job is queued.
    void argumentsAreCopiedAtEnqueue()
    {
        ThreadPool pool(1);
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        pool.enqueue([open] { open.wait(); });
        QByteArray text("before");
        std::future<QByteArray> seen = pool.enqueue([](const QByteArray& t) { return t; }, text);
        // The job is still queued behind the gate, so a pool that kept a reference would hand back
        // "after".
        text = "after";
        gate.set_value();
        QCOMPARE(seen.get(), QByteArray("before"));
    }

    // Four workers run four jobs at the same time: each job waits until all
    // four have started.
    void workersRunInParallel()
    {
        const int workers = 4;
        ThreadPool pool(workers);
        std::mutex m;
        std::condition_variable cv;
        int started = 0;
        std::vector<std::future<bool>> met;
        for (int i = 0; i < workers; ++i)
            met.push_back(pool.enqueue([&] {
                std::unique_lock<std::mutex> lock(m);
                ++started;
                cv.notify_all();
                // Waiting releases the mutex, which lets the next job in to raise the count. With
                // fewer than four threads the count stays short, and the timeout yields false
                // instead of a hang.
                return cv.wait_for(lock, std::chrono::seconds(20),
                                   [&] { return started == workers; });
            }));
        for (auto& f : met)
            QVERIFY(f.get());
    }

    // The destructor runs every queued job before it returns; meanwhile the
    // pool refuses new jobs.
    void destructorFinishesQueuedWork()
    {
        auto* pool = new ThreadPool(1);
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        std::vector<std::future<int>> results;
        results.push_back(pool->enqueue([open] {
            open.wait();
            return 0;
        }));
        std::atomic<int> ran{0};
        for (int i = 1; i <= 50; ++i)
            results.push_back(pool->enqueue([&ran](int n) { ++ran; return n; }, i));

        // The delete blocks until the queue is drained, so it needs a thread of its own while this
        // one still holds the gate shut.
        std::thread destroyer([pool] { delete pool; });
        // The worker is held at the gate, so the pool is alive until we open
        // it; once the destructor has begun, enqueue throws.
        QString refusal;
        // The lambda runs again on each poll. Attempts made before the destructor begins are
        // accepted and add jobs returning -1, which must be finished as well.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                try {
                    results.push_back(pool->enqueue([] { return -1; }));
                    return false;
                } catch (const std::runtime_error& e) {
                    refusal = e.what();
                    return true;
                }
            }(),
            TestWait::kEvent);
        QCOMPARE(refusal, QString("enqueue on stopped ThreadPool"));
        QCOMPARE(ran.load(), 0);
        gate.set_value();
        destroyer.join();

        // Checked before any get(), which would itself wait and so hide a job left undone.
        for (const auto& f : results)
            QVERIFY(ready(f));
        for (int i = 0; i <= 50; ++i)
            QCOMPARE(results[std::size_t(i)].get(), i);
        // Index 0 is the gate job and 1 to 50 the counted ones; what follows are the polls
        // accepted before the refusal, possibly none.
        for (std::size_t i = 51; i < results.size(); ++i)
            QCOMPARE(results[i].get(), -1);
    }

    void poolSize_data()
    {
        QTest::addColumn<unsigned>("hardwareThreads");
        QTest::addColumn<int>("workers");
        // Zero is what the standard library reports when the thread count is unknown. The rows
        // expect one worker fewer than the hardware threads, but at least one: 8 gives 7, while 2,
        // 1 and 0 give 1.
        QTest::newRow("unknown") << 0u << 1;
        QTest::newRow("one") << 1u << 1;
        QTest::newRow("two") << 2u << 1;
        QTest::newRow("eight") << 8u << 7;
    }

    void poolSize()
    {
        QFETCH(unsigned, hardwareThreads);
        QFETCH(int, workers);
        QCOMPARE(threadPoolSize(hardwareThreads), std::size_t(workers));
    }
};

VARNO_REGISTER_TEST(TestThreadPool)
#include "tst_threadpool.moc"

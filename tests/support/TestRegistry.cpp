/*
 * Runs the registered test classes one after another in a single process and turns their results,
 * plus the faults recorded for helper processes, into the exit code. Registrations fill a list of
 * factories before main() starts; runAll() walks it, builds one object at a time and hands it to
 * QTest::qExec(), whole or with the names of the functions that fall into this process's shard.
 * Helper faults gather in a second list, which runAll() empties after the last test object is
 * destroyed.
 */
#include "tests/support/TestRegistry.h"

#include <QMetaMethod>
#include <QtTest>

#include <utility>
#include <vector>

std::vector<TestRegistry::Factory>& TestRegistry::factories()
{
    // Made on first use: the registrations are static objects in several source files, whose order
    // of initialisation is not fixed, so a plain global list might not exist yet.
    static std::vector<Factory> list;
    return list;
}

namespace {

QStringList& helperFailures()
{
    static QStringList list;
    return list;
}

} // namespace

void TestRegistry::addHelperFailure(const QString& text)
{
    qCritical().noquote() << "Helper process failed:" << text;
    helperFailures().append(text);
}

QStringList TestRegistry::takeHelperFailures()
{
    return std::exchange(helperFailures(), {});
}

bool TestRegistry::runningAfter(const QObject& test, const char* function)
{
    const QMetaObject* meta = test.metaObject();
    const char* running = QTest::currentTestFunction();
    // A missing function gives -1, as does a running one the class does not have, and both end in
    // false. The comparison works because moc numbers the slots in the order of their declaration.
    const int before = meta->indexOfMethod(QByteArray(function) + "()");
    return running && before >= 0 && meta->indexOfMethod(QByteArray(running) + "()") > before;
}

namespace {

// Picks the slots QTest itself would run as tests, so that a shard position is not spent on a
// fixture or data function.
bool isTestFunction(const QMetaMethod& method)
{
    if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
        || method.parameterCount() != 0)
        return false;
    const QByteArray name = method.name();
    return name != "initTestCase" && name != "cleanupTestCase" && name != "init" && name != "cleanup"
        && !name.endsWith("_data");
}

// "VARNO_TEST_SHARD=i/n" runs every n-th test function, starting at the i-th, so CTest can run
// one binary as several processes; with "VARNO_TEST_SHARD_CLASSES=1" every n-th class instead, for
// classes whose functions build on each other. Unset: everything.
bool readShard(int* index, int* count)
{
    const QByteArray shard = qgetenv("VARNO_TEST_SHARD");
    const int slash = shard.indexOf('/');
    // Covers an unset variable (-1) and a missing index. "1/4" gives index 1 of 4; "4/4" and "0/1"
    // are refused, and then everything runs.
    if (slash <= 0)
        return false;
    bool okIndex = false;
    bool okCount = false;
    *index = shard.left(slash).toInt(&okIndex);
    *count = shard.mid(slash + 1).toInt(&okCount);
    return okIndex && okCount && *count > 1 && *index >= 0 && *index < *count;
}

} // namespace

int TestRegistry::runAll(int argc, char** argv)
{
    int shardIndex = 0;
    int shardCount = 1;
    const bool sharded = readShard(&shardIndex, &shardCount);
    const bool byClass = qEnvironmentVariableIntValue("VARNO_TEST_SHARD_CLASSES") != 0;
    int failed = 0;
    int position = 0;
    // "VARNO_TEST_CLASS=<name>" runs that class alone (while iterating).
    const QByteArray only = qgetenv("VARNO_TEST_CLASS");
    for (const Factory& make : factories()) {
        std::unique_ptr<QObject> test = make();
        if (!only.isEmpty() && only != test->metaObject()->className())
            continue;
        if (sharded && byClass) {
            // The position runs on across classes: with "1/3" this process takes the classes at 1,
            // 4, 7 and so on.
            if (position++ % shardCount == shardIndex)
                failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
            continue;
        }
        if (!sharded) {
            failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
            continue;
        }
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        const QMetaObject* meta = test->metaObject();
        bool any = false;
        for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
            const QMetaMethod method = meta->method(m);
            if (!isTestFunction(method))
                continue;
            if (position++ % shardCount == shardIndex) {
                arguments << QString::fromLatin1(method.name());
                any = true;
            }
        }
        // Without a function name qExec() would run the whole class, so a class with no function
        // in this shard is left out.
        if (any)
            failed += QTest::qExec(test.get(), arguments) != 0 ? 1 : 0;
    }
    // The test objects are gone, and with them the helpers they stopped.
    const QStringList helpers = takeHelperFailures();
    for (const QString& text : helpers)
        qCritical().noquote() << "FAIL! a helper process reported:" << text;
    return failed + (helpers.isEmpty() ? 0 : 1);
}

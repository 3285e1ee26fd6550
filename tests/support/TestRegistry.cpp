#include "tests/support/TestRegistry.h"

#include <QtTest>

std::vector<TestRegistry::Factory>& TestRegistry::factories()
{
    static std::vector<Factory> list;
    return list;
}

int TestRegistry::runAll(int argc, char** argv)
{
    int failed = 0;
    for (const Factory& make : factories()) {
        std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Several Qt Test classes in one binary per area: each test file registers its
// class with VARNO_REGISTER_TEST, and VARNO_TEST_MAIN runs them all in turn.
class TestRegistry
{
public:
    using Factory = std::function<std::unique_ptr<QObject>()>;
    static std::vector<Factory>& factories();
    static int runAll(int argc, char** argv);

    // A helper process (a second client, say) that reported a fault: a
    // sanitizer's finding, a crash or a failing exit. The run fails after
    // its test classes, even when every test function passed.
    static void addHelperFailure(const QString& text);
    // The failures recorded so far, which no longer fail the run (for the
    // tests of the check itself).
    static QStringList takeHelperFailures();

    // Whether the test function running now is declared after `function` in
    // the class of `test`: for a class whose first function makes what the
    // later ones share, which skip (in init()) when it could not be made.
    static bool runningAfter(const QObject& test, const char* function);
};

template <typename T>
struct TestRegistration
{
    TestRegistration() { TestRegistry::factories().push_back([] { return std::make_unique<T>(); }); }
};

#define VARNO_REGISTER_TEST(Class) static TestRegistration<Class> s_registration_##Class;

#define VARNO_TEST_MAIN(AppClass)                                                          \
    int main(int argc, char** argv)                                                         \
    {                                                                                       \
        AppClass app(argc, argv);                                                           \
        return TestRegistry::runAll(argc, argv);                                            \
    }

#pragma once

#include <QObject>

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

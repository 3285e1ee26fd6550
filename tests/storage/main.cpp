#include "tests/storage/StorageTestUtil.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += runSqlCipherDriverTests(argc, argv);
    failures += runSQLiteManagerTests(argc, argv);
    failures += runAccountSecretsTests(argc, argv);
    return failures;
}

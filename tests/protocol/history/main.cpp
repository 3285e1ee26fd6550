/*
 * Builds the test program's entry point on QCoreApplication, without a GUI.
 */
#include "tests/support/TestRegistry.h"

#include <QCoreApplication>

VARNO_TEST_MAIN(QCoreApplication)

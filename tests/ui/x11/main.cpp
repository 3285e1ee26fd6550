/*
 * Instantiates the shared test entry point with QApplication, which widgets need.
 */
#include "tests/support/TestRegistry.h"

#include <QApplication>

VARNO_TEST_MAIN(QApplication)

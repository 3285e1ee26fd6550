/*
 * Holds the single definition of the program-wide base folder string.
 */
#include "core/AppDir.h"

QString appDir;

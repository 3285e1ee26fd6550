#pragma once

#include <QString>

// The folder of the executable (forward slashes, no trailing slash): the base
// of every data path. Empty until main sets it after the application object
// exists; tests set it to a temporary folder.
extern QString appDir;

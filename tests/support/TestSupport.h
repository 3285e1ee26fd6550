#pragma once

// Everything the test suites share.
#include "tests/support/FakeProxy.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/SystemProxy.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/VarnoServer.h"

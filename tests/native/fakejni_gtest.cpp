// In the native tests, what a fake sees as it goes away is a test failure.
#include <gtest/gtest.h>

#include "tests/native/fakejni.h"

namespace {

void fail_test(const std::string& what) { ADD_FAILURE() << what; }

struct Install {
  Install() { FakeJvm::complain = &fail_test; }
} install;

}  // namespace

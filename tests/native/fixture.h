// The fixture every native test uses: a fresh fake JVM, and after the test the rules any
// call must keep: no JNI rule broken, nothing left borrowed, at most one failure reported.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/native/fakejni.h"
#include "tests/native/standin_control.h"

class Native : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(jvm.violations.empty()) << jvm.violations.front();
    EXPECT_EQ(0, jvm.outstanding());
    EXPECT_LE(jvm.thrown.size(), 1u);
  }

  // The one message reported, or "" when none was.
  std::string thrown() const { return jvm.thrown.empty() ? "" : jvm.thrown.back(); }

  FakeJvm jvm;
  JNIEnv* env = jvm.env();
};

// With the port library present: the stand-in starts each test with no records or scripts.
class Present : public Native {
 protected:
  void SetUp() override { standin::reset(); }
};

// A call that a range rule must refuse, with the one message it must report.
struct Rejected {
  std::function<void(JNIEnv*)> call;
  const char* message;
};

// Each call, in a fake JVM of its own, reports exactly its message and nothing else.
template <std::size_t N>
void expectRejected(const Rejected (&cases)[N]) {
  for (const Rejected& r : cases) {
    FakeJvm fresh;
    r.call(fresh.env());
    EXPECT_EQ(std::vector<std::string>{r.message}, fresh.thrown);
  }
}

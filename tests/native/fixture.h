// The fixtures every native test uses: a fresh fake JVM, and after the test the rules any
// call must keep: no JNI rule broken, nothing left borrowed, at most one failure reported.
//
// Each situation of the port library runs in a process of its own, since the frame keeps
// the handle it bound for the life of the process. A suite says where it runs when it is
// declared, by its fixture:
//   NATIVE_SUITE(AbsentSound, Absent);
// native_tests --situation=absent runs exactly the suites declared for "absent"
// (tests/native/main.cpp), and a suite that is not declared fails the routing check.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/native/fakejni.h"
#include "tests/native/standin_control.h"

namespace situation {

// Records that `suite` runs in situation `name`; true, for a static initialiser.
bool declare(const char* suite, const char* name);

}  // namespace situation

#define NATIVE_SUITE(SUITE, FIXTURE) \
  using SUITE = FIXTURE;             \
  static const bool SUITE##_declared = ::situation::declare(#SUITE, FIXTURE::kSituation)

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

// A fixture of the situation named `situation`.
template <const char* situation>
class In : public Native {
 public:
  static constexpr const char* kSituation = situation;
};

namespace situation {
inline constexpr char kPresent[] = "present";        // the full stand-in
inline constexpr char kAbsent[] = "absent";          // no port library on the loader's path
inline constexpr char kLacking[] = "lacking";        // without STANDIN_LACKING_OMIT
inline constexpr char kNoGetBytes[] = "nogetbytes";  // without SOUNDGETBYTES
inline constexpr char kLate[] = "late";              // absent until the test copies it in
}  // namespace situation

// The full stand-in starts each test with no records or scripts.
class Present : public In<situation::kPresent> {
 protected:
  void SetUp() override { standin::reset(); }
};
using Absent = In<situation::kAbsent>;
using Lacking = In<situation::kLacking>;
using NoGetBytes = In<situation::kNoGetBytes>;
using Late = In<situation::kLate>;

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

// One table of every native, each with a call that its range rules accept and the
// procedures it looks up, in order; every situation of the port library runs all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "Quorlen.h"
#include "jni/frame/frame.h"
#include "tests/native/everynative.h"
#include "tests/native/fixture.h"

namespace {

// What a native handed back: its failure result (1, or a null array), anything else, or
// nothing at all.
enum class Returned { Failure, Other, Nothing };

template <class R>
Returned returned(R result) {
  // The branch is chosen at compile time because comparing a jintArray with 1 would not compile.
  if constexpr (std::is_pointer_v<R>) {
    return result == nullptr ? Returned::Failure : Returned::Other;
  } else {
    return result == 1 ? Returned::Failure : Returned::Other;
  }
}

// The order of procedures matters: expectlacking takes the first missing one as the point of
// failure. The call is a plain function pointer, so a row's lambda can capture nothing and gets
// its fake as a parameter.
struct Row {
  const char* method;
  std::vector<std::string> procedures;
  Returned (*call)(FakeJvm&);
};

// The parameter has to be called j, because ENV and the argument expressions in the rows refer to
// it by that name.
#define RESULT(CALL) [](FakeJvm& j) { return returned(CALL); }
// A void call cannot be passed to returned(), so it stands as a statement of its own.
#define NOTHING(CALL) [](FakeJvm& j) { CALL; return Returned::Nothing; }
#define ENV j.env(), nullptr

// Rows are compared index by index with everynative::kList, so a new native needs its row at the
// same position, with its own procedure last.
const Row kNatives[] = {
    {"joybutton", {"JOYBUTTON"}, RESULT(Java_Quorlen_joybutton(ENV))},
    {"joyx", {"JOYX"}, RESULT(Java_Quorlen_joyx(ENV))},
    {"joyy", {"JOYY"}, RESULT(Java_Quorlen_joyy(ENV))},
    {"joyz", {"JOYZ"}, RESULT(Java_Quorlen_joyz(ENV))},
    {"joyr", {"JOYR"}, RESULT(Java_Quorlen_joyr(ENV))},
    {"joyu", {"JOYU"}, RESULT(Java_Quorlen_joyu(ENV))},
    {"joyv", {"JOYV"}, RESULT(Java_Quorlen_joyv(ENV))},
    {"joystick", {"JOYSTICK"}, RESULT(Java_Quorlen_joystick(ENV))},
    {"inport", {"INPORT"}, RESULT(Java_Quorlen_inport(ENV, 0))},
    {"outport", {"OUTPORT"}, NOTHING(Java_Quorlen_outport(ENV, 65535, 255))},
    {"opencom", {"OPENCOM"}, RESULT(Java_Quorlen_opencom(ENV, j.string("COM1")))},
    {"closecom", {"CLOSECOM"}, RESULT(Java_Quorlen_closecom(ENV))},
    {"readbyte", {"READBYTE"}, RESULT(Java_Quorlen_readbyte(ENV))},
    {"sendbyte", {"SENDBYTE"}, NOTHING(Java_Quorlen_sendbyte(ENV, 255))},
    {"RTS", {"RTS"}, RESULT(Java_Quorlen_RTS(ENV, JNI_TRUE))},
    {"TXD", {"TXD"}, RESULT(Java_Quorlen_TXD(ENV, JNI_FALSE))},
    {"DTR", {"DTR"}, RESULT(Java_Quorlen_DTR(ENV, JNI_TRUE))},
    {"DSR", {"DSR"}, RESULT(Java_Quorlen_DSR(ENV))},
    {"CTS", {"CTS"}, RESULT(Java_Quorlen_CTS(ENV))},
    {"RI", {"RI"}, RESULT(Java_Quorlen_RI(ENV))},
    {"DCD", {"DCD"}, RESULT(Java_Quorlen_DCD(ENV))},
    {"timeout", {"TIMEOUT"}, RESULT(Java_Quorlen_timeout(ENV, 1))},
    {"soundis", {"SOUNDIS"}, RESULT(Java_Quorlen_soundis(ENV))},
    {"soundcapin", {"SOUNDCAPIN"}, NOTHING(Java_Quorlen_soundcapin(ENV))},
    {"soundcapout", {"SOUNDCAPOUT"}, NOTHING(Java_Quorlen_soundcapout(ENV))},
    {"soundgetrate", {"SOUNDGETRATE"}, RESULT(Java_Quorlen_soundgetrate(ENV))},
    {"soundsetrate", {"SOUNDSETRATE"}, RESULT(Java_Quorlen_soundsetrate(ENV, 8000))},
    {"soundgetbytes", {"SOUNDGETBYTES"}, RESULT(Java_Quorlen_soundgetbytes(ENV))},
    {"soundsetbytes", {"SOUNDSETBYTES"}, RESULT(Java_Quorlen_soundsetbytes(ENV, 2))},
    {"soundin", {"SOUNDGETBYTES", "SOUNDIN"}, RESULT(Java_Quorlen_soundin(ENV, 1))},
    {"soundout", {"SOUNDGETBYTES", "SOUNDOUT"}, NOTHING(Java_Quorlen_soundout(ENV, j.array({1})))},
    {"soundbusy", {"SOUNDBUSY"}, RESULT(Java_Quorlen_soundbusy(ENV))},
    {"delay", {"DELAY"}, NOTHING(Java_Quorlen_delay(ENV, 0))},
    {"timeinit", {"TIMEINIT"}, NOTHING(Java_Quorlen_timeinit(ENV))},
    {"timeread", {"TIMEREAD"}, RESULT(Java_Quorlen_timeread(ENV))},
    {"delayus", {"DELAYUS"}, NOTHING(Java_Quorlen_delayus(ENV, 4294967295LL))},
    {"timeinitus", {"TIMEINITUS"}, NOTHING(Java_Quorlen_timeinitus(ENV))},
    {"timereadus", {"TIMEREADUS"}, RESULT(Java_Quorlen_timereadus(ENV))},
    {"realtime", {"REALTIME"}, NOTHING(Java_Quorlen_realtime(ENV, JNI_TRUE))},
};

#undef RESULT
#undef NOTHING
#undef ENV

// A failing call made no array and borrowed nothing.
void expectheldnothing(const FakeJvm& jvm, const char* method) {
  // The array that the soundout row makes for its argument through j.array must not count here;
  // only arrays created by the native do.
  EXPECT_EQ(0, jvm.arrays_made) << method;
  for (const std::string& c : jvm.calls) {
    EXPECT_TRUE(c != "GetIntArrayElements" && c != "GetStringUTFChars") << method << ": " << c;
  }
}

void expectclean(const FakeJvm& jvm, const char* method) {
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(jvm.violations.empty()) << method << ": " << jvm.violations.front();
  EXPECT_EQ(0, jvm.outstanding()) << method;
}

// Each native fails to load, and returns its failure result (or nothing).
void expectunabletoload() {
  for (const Row& row : kNatives) {
    FakeJvm fresh;
    const Returned r = row.call(fresh);
    // Excluding Other accepts both Failure and Nothing, so the same check serves natives with and
    // without a result.
    EXPECT_NE(Returned::Other, r) << row.method;
    EXPECT_EQ(std::vector<std::string>{"unable to load PORT.DLL"}, fresh.thrown) << row.method;
    expectheldnothing(fresh, row.method);
    expectclean(fresh, row.method);
  }
}

// Each native works: no failure, not its failure result (the stand-in's results are 0),
// each of its procedures called once.
void expectworking() {
  for (const Row& row : kNatives) {
    FakeJvm fresh;
    // Counts from earlier rows must go: soundgetbytes, soundin and soundout all call
    // SOUNDGETBYTES, and the second of them would otherwise see 2 calls.
    standin::reset();
    const Returned r = row.call(fresh);
    EXPECT_NE(Returned::Failure, r) << row.method;
    EXPECT_TRUE(fresh.thrown.empty()) << row.method << ": " << fresh.thrown.front();
    for (const std::string& p : row.procedures) {
      EXPECT_EQ(1, standin::calls(p.c_str())) << row.method << " calls " << p;
    }
    expectclean(fresh, row.method);
  }
}

// With the procedures of `list` (comma-separated) left out of the port library: a native
// fails at the first of its procedures that is missing, under that procedure's name, after
// calling the ones before it; every other native works. Every left-out procedure is seen
// failing in some native.
void expectlacking(const std::string& list) {
  std::set<std::string> omitted;
  std::stringstream in(list);
  for (std::string p; std::getline(in, p, ',');) omitted.insert(p);
  // An empty list would send every row down the working branch and prove nothing about missing
  // procedures.
  ASSERT_FALSE(omitted.empty());
  std::set<std::string> seen;
  for (const Row& row : kNatives) {
    FakeJvm fresh;
    standin::reset();
    const Returned r = row.call(fresh);
    // For soundin with only SOUNDIN left out, this finds index 1, so SOUNDGETBYTES must have been
    // called once and SOUNDIN not at all. With SOUNDGETBYTES left out it finds index 0, and
    // neither may be called.
    const auto missing = std::find_if(row.procedures.begin(), row.procedures.end(),
                                      [&](const std::string& p) { return omitted.count(p) > 0; });
    if (missing == row.procedures.end()) {
      EXPECT_NE(Returned::Failure, r) << row.method;
      EXPECT_TRUE(fresh.thrown.empty()) << row.method << ": " << fresh.thrown.front();
      for (const std::string& p : row.procedures) {
        EXPECT_EQ(1, standin::calls(p.c_str())) << row.method << " calls " << p;
      }
    } else {
      seen.insert(*missing);
      EXPECT_NE(Returned::Other, r) << row.method;
      EXPECT_EQ(std::vector<std::string>{"unable to find function " + *missing + " in PORT.DLL"},
                fresh.thrown)
          << row.method;
      for (auto p = row.procedures.begin(); p != row.procedures.end(); ++p) {
        EXPECT_EQ(p < missing ? 1 : 0, standin::calls(p->c_str())) << row.method << " calls " << *p;
      }
      // This holds even when the second lookup fails: soundin and soundout must find both
      // procedures before they create or borrow an array.
      expectheldnothing(fresh, row.method);
    }
    expectclean(fresh, row.method);
  }
  // A misspelt name in the list is caught here too, as it would be in omitted but never reach
  // seen.
  EXPECT_EQ(omitted, seen) << "a left-out procedure that no native needs";
}

#if defined(_WIN32)
// Beside the test program; spare\port.dll is the full stand-in.
std::string latefolder() {
  char path[MAX_PATH];
  std::string folder(path, GetModuleFileNameA(nullptr, path, sizeof path));
  // Cutting just after the last backslash keeps the separator, so callers can append a file name
  // directly.
  return folder.substr(0, folder.find_last_of('\\') + 1);
}
// The result is ignored because a file that is already gone is the state wanted.
void makeabsent() { DeleteFileA((latefolder() + "port.dll").c_str()); }
bool makeloadable() {
  // FALSE lets the copy replace an existing port.dll instead of failing.
  return CopyFileA((latefolder() + "spare\\port.dll").c_str(), (latefolder() + "port.dll").c_str(),
                   FALSE) != 0;
}
#else
// QUORLEN_LATE_DIR is on the loader's path; QUORLEN_STANDIN is the full stand-in.
std::string latefile() {
  const char* dir = std::getenv("QUORLEN_LATE_DIR");
  // An unset variable gives an empty path, which makeloadable reports as failure.
  return dir != nullptr ? std::string(dir) + "/libport.so" : std::string();
}
void makeabsent() { std::remove(latefile().c_str()); }
bool makeloadable() {
  const char* standin = std::getenv("QUORLEN_STANDIN");
  if (latefile().empty() || standin == nullptr) return false;
  FILE* from = std::fopen(standin, "rb");
  FILE* to = std::fopen(latefile().c_str(), "wb");
  // If only one file opens, nothing is copied, but the open one is still closed below.
  bool ok = from != nullptr && to != nullptr;
  char buffer[65536];
  for (size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;) {
    ok = std::fwrite(buffer, 1, n, to) == n;
  }
  if (from != nullptr) std::fclose(from);
  // Closing writes out what is still buffered, so a full disk may show only here. It also has to
  // happen before the loader opens the copy, which would otherwise be incomplete.
  if (to != nullptr && std::fclose(to) != 0) ok = false;
  return ok;
}
#endif

}  // namespace

NATIVE_SUITE(PresentTable, Present);

TEST_F(PresentTable, EveryNativeWorks) { expectworking(); }

NATIVE_SUITE(AbsentTable, Absent);

TEST_F(AbsentTable, HasOneRowPerNativeOfQuorlenJava) {
  // This has to stop the test on a mismatch, because the loop indexes kNatives up to kCount and
  // would run past the end of a shorter table.
  ASSERT_EQ("", everynative::differences(kNatives));
  for (size_t i = 0; i < everynative::kCount; ++i) {
    EXPECT_EQ(everynative::kList[i].procedure, kNatives[i].procedures.back()) << kNatives[i].method;
  }
}

TEST_F(AbsentTable, EveryNativeTriesToLoadOnEveryCallAndFails) {
  // Repeating the pass shows that a failed load is not remembered as final; each call tries again,
  // which the late-library test relies on.
  for (int round = 0; round < 3; ++round) expectunabletoload();
  EXPECT_EQ(nullptr, frame::porthandle.load());
}

TEST_F(AbsentTable, WithoutTheExceptionClassEveryNativeShowsTheBoxAndReturnsItsFailureResult) {
  for (const Row& row : kNatives) {
    FakeJvm fresh;
    // With no class to throw, the native falls back to writing its message to stderr, captured per
    // row so that the text must appear exactly once.
    fresh.exception_class_missing = true;
    testing::internal::CaptureStderr();
    const Returned r = row.call(fresh);
    EXPECT_EQ("Error: QuorlenException.class not found.\nMessage: unable to load PORT.DLL\n",
              testing::internal::GetCapturedStderr())
        << row.method;
    EXPECT_NE(Returned::Other, r) << row.method;
    EXPECT_TRUE(fresh.thrown.empty()) << row.method;
    // The error raised by the failed class lookup stays pending, so Java still sees an exception.
    EXPECT_EQ("java/lang/NoClassDefFoundError", fresh.pending) << row.method;
    expectclean(fresh, row.method);
  }
}

NATIVE_SUITE(LackingTable, Lacking);

TEST_F(LackingTable, OnlyTheNativesOfTheMissingProceduresFail) { expectlacking(STANDIN_LACKING_OMIT); }

NATIVE_SUITE(NoGetBytesTable, NoGetBytes);

TEST_F(NoGetBytesTable, OnlyTheNativesThatAskTheWidthFail) { expectlacking(STANDIN_NOGETBYTES_OMIT); }

NATIVE_SUITE(LateTable, Late);

TEST_F(LateTable, EveryNativeFailsUntilTheLibraryAppearsThenWorks) {
  // A copy left by an earlier run would let the first native bind at once, and the failing pass
  // could not be observed.
  makeabsent();
  expectunabletoload();
  EXPECT_EQ(nullptr, frame::porthandle.load());
  // Going on without the copy would abort the whole program, since expectworking starts with
  // standin::reset.
  ASSERT_TRUE(makeloadable());
  expectworking();
  const platform::Library bound = frame::porthandle.load();
  EXPECT_NE(nullptr, bound);
  // The second pass runs with the handle already set and must leave the same one in place.
  expectworking();
  EXPECT_EQ(bound, frame::porthandle.load()) << "bound once, kept";
}

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>

#include "tests/native/fixture.h"
#include "jni/frame/frame.h"
#include "Quorlen.h"

namespace {

// Values just past each bound, plus the type's extremes. Cut to 16 bits, 65536 would become a
// plausible wait of 0, as would 4294967296 cut to 32.
const Rejected kRejected[] = {
    {[](JNIEnv* e) { Java_Quorlen_delay(e, nullptr, 65536); },
     "argument must be 0..65535\nDELAY:65536"},
    {[](JNIEnv* e) { Java_Quorlen_delay(e, nullptr, -1); }, "argument must be 0..65535\nDELAY:-1"},
    {[](JNIEnv* e) { Java_Quorlen_delay(e, nullptr, INT_MIN); },
     "argument must be 0..65535\nDELAY:-2147483648"},
    {[](JNIEnv* e) { Java_Quorlen_delayus(e, nullptr, 4294967296LL); },
     "argument must be 0..4294967295\nDELAYUS:4294967296"},
    {[](JNIEnv* e) { Java_Quorlen_delayus(e, nullptr, -1); },
     "argument must be 0..4294967295\nDELAYUS:-1"},
    {[](JNIEnv* e) { Java_Quorlen_delayus(e, nullptr, INT64_MIN); },
     "argument must be 0..4294967295\nDELAYUS:-9223372036854775808"},
    {[](JNIEnv* e) { Java_Quorlen_delayus(e, nullptr, INT64_MAX); },
     "argument must be 0..4294967295\nDELAYUS:9223372036854775807"},
};


using Counter = jlong(JNICALL*)(JNIEnv*, jclass);
struct Reading {
  const char* procedure;
  Counter native;
};
const Reading kReadings[] = {{"TIMEREAD", Java_Quorlen_timeread},
                             {"TIMEREADUS", Java_Quorlen_timereadus}};

}  // namespace

NATIVE_SUITE(Timing, Present);

TEST_F(Timing, WaitsPassTheirWholeAcceptedRange) {
  for (jint wait : {0, 65535}) {
    Java_Quorlen_delay(env, nullptr, wait);
    EXPECT_EQ(wait, standin::arg("DELAY", 0));
  }
  // 2147483648 is the first wait that a signed 32-bit integer cannot hold.
  for (jlong wait : {0LL, 2147483648LL, 4294967295LL}) {
    Java_Quorlen_delayus(env, nullptr, wait);
    EXPECT_EQ(wait, standin::arg("DELAYUS", 0));
  }
  EXPECT_EQ(2, standin::calls("DELAY"));
  EXPECT_EQ(3, standin::calls("DELAYUS"));
  EXPECT_TRUE(jvm.calls.empty());
}

TEST_F(Timing, OutOfRangeWaitsNeverReachTheProcedures) {
  expectRejected(kRejected);
  EXPECT_EQ(0, standin::calls("DELAY"));
  EXPECT_EQ(0, standin::calls("DELAYUS"));
}

TEST_F(Timing, CounterReadingsAreWidenedWithoutSign) {
  // The 32 result bits are read as unsigned: -1 is 0xFFFFFFFF, so 4294967295, where sign extension
  // would give -1.
  const std::pair<int32_t, jlong> results[] = {
      {-1, 4294967295LL}, {0, 0}, {INT_MIN, 2147483648LL}, {INT_MAX, 2147483647LL}, {1, 1}};
  for (const Reading& r : kReadings) {
    for (const auto& [result, expected] : results) {
      standin::script(r.procedure, result);
      EXPECT_EQ(expected, r.native(env, nullptr)) << r.procedure << " " << result;
    }
  }
  // A failed load also makes timeread return 1, so the {1, 1} row needs this check.
  EXPECT_TRUE(jvm.thrown.empty());
}

TEST_F(Timing, CounterStartsCallTheirProcedureOnce) {
  Java_Quorlen_timeinit(env, nullptr);
  EXPECT_EQ(1, standin::calls("TIMEINIT"));
  EXPECT_EQ(0, standin::calls("TIMEINITUS"));
  Java_Quorlen_timeinitus(env, nullptr);
  EXPECT_EQ(1, standin::calls("TIMEINITUS"));
  EXPECT_TRUE(jvm.calls.empty());
}

TEST_F(Timing, RealtimePassesTheFlagByteUnchanged) {
  // 2 and 255 would expose a flag reduced to 1, and 128 one widened with its sign.
  for (jboolean on : {0, 1, 2, 128, 255}) {
    Java_Quorlen_realtime(env, nullptr, on);
    EXPECT_EQ(on, standin::arg("REALTIME", 0));
  }
  EXPECT_EQ(5, standin::calls("REALTIME"));
}

NATIVE_SUITE(AbsentTiming, Absent);

TEST_F(AbsentTiming, RangeRulesComeFirstAndLeaveTheLibraryUnloaded) {
  // Loading first would throw "unable to load PORT.DLL" instead of the range message.
  expectRejected(kRejected);
  EXPECT_EQ(nullptr, frame::porthandle.load());
}


#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "tests/native/fixture.h"
#include "jni/frame/frame.h"
#include "Quorlen.h"

namespace {


// Out of range at both ends and far beyond; outport's address is tested before its value.
const Rejected kRejected[] = {
    {[](JNIEnv* e) { EXPECT_EQ(1, Java_Quorlen_inport(e, nullptr, 65536)); },
     "argument must be 0..65535\nINPORT:65536"},
    {[](JNIEnv* e) { EXPECT_EQ(1, Java_Quorlen_inport(e, nullptr, -1)); },
     "argument must be 0..65535\nINPORT:-1"},
    {[](JNIEnv* e) { EXPECT_EQ(1, Java_Quorlen_inport(e, nullptr, INT_MIN)); },
     "argument must be 0..65535\nINPORT:-2147483648"},
    {[](JNIEnv* e) { Java_Quorlen_outport(e, nullptr, 65536, 300); },
     "argument must be 0..65535\nOUTPORT:65536"},
    {[](JNIEnv* e) { Java_Quorlen_outport(e, nullptr, -1, 0); },
     "argument must be 0..65535\nOUTPORT:-1"},
    {[](JNIEnv* e) { Java_Quorlen_outport(e, nullptr, 100, 256); },
     "argument must be 0..255\nOUTPORT:256"},
    {[](JNIEnv* e) { Java_Quorlen_outport(e, nullptr, 100, -1); },
     "argument must be 0..255\nOUTPORT:-1"},
    {[](JNIEnv* e) { Java_Quorlen_outport(e, nullptr, 100, SHRT_MIN); },
     "argument must be 0..255\nOUTPORT:-32768"},
};


}  // namespace

NATIVE_SUITE(Ports, Present);

TEST_F(Ports, OutOfRangeArgumentsNeverReachTheProcedures) {
  // Each row runs in a FakeJvm nested inside the fixture's own, so the eight refusals don't count
  // against TearDown's limit of one thrown message.
  expectRejected(kRejected);
  EXPECT_EQ(0, standin::calls("INPORT"));
  EXPECT_EQ(0, standin::calls("OUTPORT"));
}

TEST_F(Ports, InportPassesTheAddressAndZeroExtendsTheLowByte) {
  // Only the low byte counts: 511 is 0x1FF and gives 255, -1 also gives 255, 0x12345600 gives 0,
  // and 128 must not turn into -128.
  struct Case {
    jint address;
    int32_t result;
    jshort expected;
  } cases[] = {
      {0, 0, 0},       {65535, 255, 255}, {200, 128, 128}, {1, 511, 255},
      {2, -1, 255},    {3, 0x12345600, 0}, {4, 0x7F, 127},
  };
  for (const Case& c : cases) {
    standin::script("INPORT", c.result);
    EXPECT_EQ(c.expected, Java_Quorlen_inport(env, nullptr, c.address)) << c.result;
    EXPECT_EQ(c.address, standin::arg("INPORT", 0));
  }
  EXPECT_EQ(7, standin::calls("INPORT"));
  EXPECT_TRUE(jvm.calls.empty()) << "a successful call makes no JNI call";
}

TEST_F(Ports, OutportPassesAddressThenValueAndIgnoresTheResult) {
  struct Case {
    jint address;
    jshort value;
  } cases[] = {{100, 255}, {0, 0}, {65535, 0}, {65535, 255}, {7, 1}};
  // Scripted as -1 so that a native treating the result as an error would show in thrown.
  standin::script("OUTPORT", -1);
  for (const Case& c : cases) {
    Java_Quorlen_outport(env, nullptr, c.address, c.value);
    EXPECT_EQ(c.address, standin::arg("OUTPORT", 0));
    EXPECT_EQ(c.value, standin::arg("OUTPORT", 1));
  }
  EXPECT_EQ(5, standin::calls("OUTPORT"));
  EXPECT_TRUE(jvm.thrown.empty());
}

NATIVE_SUITE(AbsentPorts, Absent);

TEST_F(AbsentPorts, RangeRulesComeFirstAndLeaveTheLibraryUnloaded) {
  // With no library to load, getting the exact range messages shows that the check runs before
  // loading is tried.
  expectRejected(kRejected);
  EXPECT_EQ(nullptr, frame::porthandle.load());
}


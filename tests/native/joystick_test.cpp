#include <gtest/gtest.h>

#include <climits>

#include "tests/native/fixture.h"
#include "jni/frame/frame.h"
#include "Quorlen.h"

namespace {

using Reading = jint(JNICALL*)(JNIEnv*, jclass);
struct Single {
  const char* procedure;
  Reading native;
};
const Single kSingles[] = {
    {"JOYX", Java_Quorlen_joyx}, {"JOYY", Java_Quorlen_joyy},           {"JOYZ", Java_Quorlen_joyz},
    {"JOYR", Java_Quorlen_joyr}, {"JOYU", Java_Quorlen_joyu},           {"JOYV", Java_Quorlen_joyv},
    {"JOYBUTTON", Java_Quorlen_joybutton},
};

}  // namespace

NATIVE_SUITE(Joystick, Present);

TEST_F(Joystick, SingleReadingsPassAllThirtyTwoBits) {
  for (const Single& s : kSingles) {
    // INT_MIN and -1 set the sign bit and 0x12345678 has four different bytes, so a narrowed or
    // reordered value shows.
    for (int32_t value : {0, 1, INT_MIN, -1, 0x12345678}) {
      standin::script(s.procedure, value);
      EXPECT_EQ(value, s.native(env, nullptr)) << s.procedure;
    }
  }
  EXPECT_TRUE(jvm.calls.empty()) << "a single reading calls no JNI function";
}

TEST_F(Joystick, ArrayHoldsTheSevenValuesInParameterOrder) {
  const int32_t values[7] = {-1, 2, INT_MIN, INT_MAX, 0, 65536, -65536};
  standin::joystick(values);
  jintArray result = Java_Quorlen_joystick(env, nullptr);
  // Fatal, because values() dereferences the handle.
  ASSERT_NE(nullptr, result);
  EXPECT_EQ(std::vector<jint>(values, values + 7), jvm.values(result));
  EXPECT_EQ(1, standin::calls("JOYSTICK"));
  EXPECT_EQ(
      (std::vector<std::string>{"NewIntArray", "GetIntArrayElements", "ReleaseIntArrayElements"}),
      jvm.calls);
}

TEST_F(Joystick, RefusedArrayAfterTheProcedureRanReportsInsufficientMemory) {
  jvm.refuse_new_array = true;
  EXPECT_EQ(nullptr, Java_Quorlen_joystick(env, nullptr));
  EXPECT_EQ(1, standin::calls("JOYSTICK"));
  EXPECT_EQ("insufficient memory\nJOYSTICK", thrown());
  // Had the error not been cleared before FindClass, the fake would have recorded a violation,
  // which TearDown checks.
  EXPECT_EQ("QuorlenException", jvm.pending) << "the OutOfMemoryError was replaced";
}

TEST_F(Joystick, RefusedElementsReportInsufficientMemoryAndReleaseNothing) {
  jvm.refuse_elements = true;
  EXPECT_EQ(nullptr, Java_Quorlen_joystick(env, nullptr));
  EXPECT_EQ("insufficient memory\nJOYSTICK", thrown());
  // Null elements were never borrowed, so a release would have no entry to match.
  for (const std::string& c : jvm.calls) EXPECT_NE("ReleaseIntArrayElements", c);
}


/*
 * Checks how frame::reportfailure turns a message into a pending Java exception, and how
 * frame::Call::accept words a refused argument. The report tests steer the fake's class lookups or
 * its pending error, make one report, then compare the messages thrown, the class left pending
 * and, where order matters, the list of JNI calls. The range test needs only the return value and
 * the text kept in the Call.
 */
#include <gtest/gtest.h>

#include "tests/native/fixture.h"
#include "jni/frame/frame.h"
#include "Quorlen.h"

NATIVE_SUITE(FrameReport, Present);

TEST_F(FrameReport, ThrowsQuorlenExceptionWithTheMessage) {
  EXPECT_EQ(1, frame::reportfailure(env, "unable to load PORT.DLL"));
  EXPECT_EQ(std::vector<std::string>{"unable to load PORT.DLL"}, jvm.thrown);
  EXPECT_EQ("QuorlenException", jvm.pending);
}

TEST_F(FrameReport, MissingClassShowsTheTwoLineTextAndLeavesTheClassErrorPending) {
  jvm.exception_class_missing = true;
  // Capturing has to start before the report, whose fallback text goes to stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, frame::reportfailure(env, "unable to load PORT.DLL"));
  EXPECT_EQ("Error: QuorlenException.class not found.\nMessage: unable to load PORT.DLL\n",
            testing::internal::GetCapturedStderr());
  EXPECT_TRUE(jvm.thrown.empty());
  EXPECT_EQ("java/lang/NoClassDefFoundError", jvm.pending);
}

TEST_F(FrameReport, WithoutTheClassicClassThePackagedOneIsThrown) {
  jvm.classic_class_missing = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, frame::reportfailure(env, "unable to load PORT.DLL"));
  EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "no message box";
  EXPECT_EQ(std::vector<std::string>{"unable to load PORT.DLL"}, jvm.thrown);
  EXPECT_EQ("org/quorlen/QuorlenException", jvm.pending);
  // Nothing was pending at the start, so the first ExceptionCheck leads to no clear. Without the
  // later ExceptionClear the fake would record the second FindClass as a violation and TearDown
  // would fail.
  EXPECT_EQ((std::vector<std::string>{"ExceptionCheck", "FindClass", "ExceptionClear", "FindClass",
                                      "ThrowNew"}),
            jvm.calls)
      << "the classic class's NoClassDefFoundError is cleared before the second lookup";
}

TEST_F(FrameReport, APendingJvmErrorIsClearedBeforeTheClassIsLookedUp) {
  // Set directly, so calls stays empty until the report itself begins.
  jvm.pending = "java/lang/OutOfMemoryError";
  EXPECT_EQ(1, frame::reportfailure(env, "insufficient memory\nJOYSTICK"));
  EXPECT_EQ(std::vector<std::string>{"insufficient memory\nJOYSTICK"}, jvm.thrown);
  EXPECT_EQ((std::vector<std::string>{"ExceptionCheck", "ExceptionClear", "FindClass", "ThrowNew"}),
            jvm.calls);
}

TEST_F(FrameReport, RangeMessagesShowTheWholeValueInSignedDecimal) {
  struct Case {
    jlong value;
    const frame::Range& range;
    const char* expected;
  } cases[] = {
      {65536, frame::kZeroTo65535, "argument must be 0..65535\nINPORT:65536"},
      {-1, frame::kZeroTo65535, "argument must be 0..65535\nINPORT:-1"},
      {256, frame::kZeroTo255, "argument must be 0..255\nINPORT:256"},
      {0, frame::kOneTo65535, "argument must be 1..65535\nINPORT:0"},
      {-2147483647 - 1, frame::kPositive, "argument must be >0\nINPORT:-2147483648"},
      {INT64_MIN, frame::kZeroTo4294967295, "argument must be 0..4294967295\nINPORT:-9223372036854775808"},
      {4294967296LL, frame::kZeroTo4294967295, "argument must be 0..4294967295\nINPORT:4294967296"},
  };
  for (const Case& c : cases) {
    // A new Call per row ties the message to that value alone. 4294967296 and INT64_MIN have 32
    // zero low bits, so a check narrowed to 32 bits would see 0 and accept them.
    frame::Call call(env);
    EXPECT_FALSE(call.accept(c.value, c.range, "INPORT"));
    EXPECT_STREQ(c.expected, call.message());
  }
  frame::Call call(env);
  for (jlong edge : {0LL, 65535LL}) EXPECT_TRUE(call.accept(edge, frame::kZeroTo65535, "INPORT"));
  EXPECT_TRUE(call.accept(4294967295LL, frame::kZeroTo4294967295, "DELAYUS"));
  EXPECT_TRUE(jvm.calls.empty()) << "a range rule calls no JNI function";
}

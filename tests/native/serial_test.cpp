#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "tests/native/fixture.h"
#include "jni/frame/frame.h"
#include "Quorlen.h"

namespace {

using Flag = jboolean(JNICALL*)(JNIEnv*, jclass);
using Output = jboolean(JNICALL*)(JNIEnv*, jclass, jboolean);

// The name is the key for script, arg and calls, so one loop can script a native's procedure and
// inspect it afterwards.
struct Output3 {
  const char* procedure;
  Output native;
};
const Output3 kOutputs[] = {
    {"RTS", Java_Quorlen_RTS}, {"TXD", Java_Quorlen_TXD}, {"DTR", Java_Quorlen_DTR}};

struct Input4 {
  const char* procedure;
  Flag native;
};
const Input4 kInputs[] = {{"DSR", Java_Quorlen_DSR},
                          {"CTS", Java_Quorlen_CTS},
                          {"RI", Java_Quorlen_RI},
                          {"DCD", Java_Quorlen_DCD}};

// A 32-bit result and the jboolean that carries its low 8 bits, unchanged.
const std::pair<int32_t, jboolean> kFlagResults[] = {
    {0, 0}, {1, 1}, {2, 2}, {255, 255}, {256, 0}, {257, 1}, {-1, 255}, {0x12345680, 0x80}};

// The expected text is the rule, a newline, then the procedure and the value. Values lie just
// outside each range (-1 and 256 for 0..255, 0 and 65536 for 1..65535) and at the ends of the
// argument's type. Only timeout has a result to check, and it must be 1 on refusal.
const Rejected kRejected[] = {
    {[](JNIEnv* e) { Java_Quorlen_sendbyte(e, nullptr, 256); },
     "argument must be 0..255\nSENDBYTE:256"},
    {[](JNIEnv* e) { Java_Quorlen_sendbyte(e, nullptr, -1); },
     "argument must be 0..255\nSENDBYTE:-1"},
    {[](JNIEnv* e) { Java_Quorlen_sendbyte(e, nullptr, SHRT_MIN); },
     "argument must be 0..255\nSENDBYTE:-32768"},
    {[](JNIEnv* e) { Java_Quorlen_sendbyte(e, nullptr, SHRT_MAX); },
     "argument must be 0..255\nSENDBYTE:32767"},
    {[](JNIEnv* e) { EXPECT_EQ(1, Java_Quorlen_timeout(e, nullptr, 0)); },
     "argument must be 1..65535\nTIMEOUT:0"},
    {[](JNIEnv* e) { EXPECT_EQ(1, Java_Quorlen_timeout(e, nullptr, -1)); },
     "argument must be 1..65535\nTIMEOUT:-1"},
    {[](JNIEnv* e) { EXPECT_EQ(1, Java_Quorlen_timeout(e, nullptr, 65536)); },
     "argument must be 1..65535\nTIMEOUT:65536"},
    {[](JNIEnv* e) { EXPECT_EQ(1, Java_Quorlen_timeout(e, nullptr, INT_MIN)); },
     "argument must be 1..65535\nTIMEOUT:-2147483648"},
    {[](JNIEnv* e) { EXPECT_EQ(1, Java_Quorlen_timeout(e, nullptr, INT_MAX)); },
     "argument must be 1..65535\nTIMEOUT:2147483647"},
};


}  // namespace

NATIVE_SUITE(Serial, Present);

// A native that normalised its result with != 0 would fail here: 256 must come back as 0, and 2
// must stay 2.
TEST_F(Serial, FlagResultsKeepTheirLowByteUnchanged) {
  for (const auto& [result, expected] : kFlagResults) {
    standin::script("OPENCOM", result);
    EXPECT_EQ(expected, Java_Quorlen_opencom(env, nullptr, jvm.string("COM1"))) << result;
    standin::script("CLOSECOM", result);
    EXPECT_EQ(expected, Java_Quorlen_closecom(env, nullptr)) << result;
    for (const Output3& o : kOutputs) {
      standin::script(o.procedure, result);
      EXPECT_EQ(expected, o.native(env, nullptr, JNI_TRUE)) << o.procedure << " " << result;
    }
  }
  // A scripted 1 looks the same as opencom's failure result, so only the absence of thrown
  // messages shows that these calls succeeded.
  EXPECT_TRUE(jvm.thrown.empty());
}

// Arguments are normalised although results are not: 2, 128 and 255 all reach the procedure as 1.
TEST_F(Serial, OutputLinesPassOneForAnyNonZeroFlagByte) {
  const std::pair<jboolean, int64_t> flags[] = {{0, 0}, {1, 1}, {2, 1}, {128, 1}, {255, 1}};
  for (const Output3& o : kOutputs) {
    for (const auto& [on, passed] : flags) {
      o.native(env, nullptr, on);
      EXPECT_EQ(passed, standin::arg(o.procedure, 0)) << o.procedure << " " << int(on);
    }
    EXPECT_EQ(5, standin::calls(o.procedure));
  }
}

// Two cuts follow each other: 65536 is already 0 after the 16-bit reading, while 0x1FF survives
// that and loses its high bit only in the jboolean, giving 255.
TEST_F(Serial, InputLinesKeepTheLowByteOfTheSixteenBitReading) {
  // The stand-in returns the low 16 bits of its script, as a 16-bit procedure does.
  const std::pair<int32_t, jboolean> readings[] = {
      {0, 0}, {1, 1}, {2, 2}, {256, 0}, {0x1FF, 255}, {0xFF80, 0x80}, {65536, 0}};
  for (const Input4& i : kInputs) {
    for (const auto& [reading, expected] : readings) {
      standin::script(i.procedure, reading);
      EXPECT_EQ(expected, i.native(env, nullptr)) << i.procedure << " " << reading;
    }
  }
  EXPECT_TRUE(jvm.calls.empty());
}

// Bit 15 becomes the sign, so 32768 gives -32768, and 65535 cannot be told from -1. 0x12340041
// keeps only 0x0041, which is 65.
TEST_F(Serial, ReadbyteKeepsTheLowSixteenBitsAsASignedShort) {
  const std::pair<int32_t, jshort> results[] = {{65, 65},        {-1, -1},        {65535, -1},
                                                {65536, 0},      {32767, 32767},  {32768, -32768},
                                                {0x12340041, 65}};
  for (const auto& [result, expected] : results) {
    standin::script("READBYTE", result);
    EXPECT_EQ(expected, Java_Quorlen_readbyte(env, nullptr)) << result;
  }
}

TEST_F(Serial, SendbyteAndTimeoutPassTheirEdgeValues) {
  for (jshort value : {0, 255}) {
    Java_Quorlen_sendbyte(env, nullptr, value);
    EXPECT_EQ(value, standin::arg("SENDBYTE", 0));
  }
  // INT_MIN shows that timeout hands back all 32 bits, and it cannot be confused with the failure
  // result 1.
  standin::script("TIMEOUT", INT_MIN);
  for (jint value : {1, 65535}) {
    EXPECT_EQ(INT_MIN, Java_Quorlen_timeout(env, nullptr, value));
    EXPECT_EQ(value, standin::arg("TIMEOUT", 0));
  }
  EXPECT_EQ(2, standin::calls("SENDBYTE"));
  EXPECT_EQ(2, standin::calls("TIMEOUT"));
  EXPECT_TRUE(jvm.calls.empty());
}

TEST_F(Serial, OutOfRangeArgumentsNeverReachTheProcedures) {
  expectRejected(kRejected);
  EXPECT_EQ(0, standin::calls("SENDBYTE"));
  EXPECT_EQ(0, standin::calls("TIMEOUT"));
}

TEST_F(Serial, OpencomLendsTheCharactersForTheCallOnly) {
  for (int32_t result : {1, 0}) {
    // A fake for each pass keeps its call list to one opencom, so the exact sequence can be
    // compared.
    FakeJvm fresh;
    standin::script("OPENCOM", result);
    EXPECT_EQ(result, Java_Quorlen_opencom(fresh.env(), nullptr, fresh.string("COM2:9600,N,8,1")));
    EXPECT_STREQ("COM2:9600,N,8,1", standin::opened());
    EXPECT_EQ((std::vector<std::string>{"GetStringUTFChars", "ReleaseStringUTFChars"}), fresh.calls);
    EXPECT_EQ(0, fresh.outstanding()) << "released also when OPENCOM returns " << result;
  }
}

TEST_F(Serial, OpencomOfNullReportsWithoutTouchingTheString) {
  EXPECT_EQ(1, Java_Quorlen_opencom(env, nullptr, nullptr));
  EXPECT_EQ("argument must not be null\nOPENCOM", thrown());
  EXPECT_EQ(0, standin::calls("OPENCOM"));
  // Only this call is ruled out, since reporting the failure makes JNI calls of its own.
  for (const std::string& c : jvm.calls) EXPECT_NE("GetStringUTFChars", c);
}

TEST_F(Serial, OpencomWithoutCharactersReportsInsufficientMemory) {
  jvm.refuse_chars = true;
  EXPECT_EQ(1, Java_Quorlen_opencom(env, nullptr, jvm.string("COM1")));
  EXPECT_EQ("insufficient memory\nOPENCOM", thrown());
  EXPECT_EQ("QuorlenException", jvm.pending) << "the OutOfMemoryError was replaced";
  EXPECT_EQ(0, standin::calls("OPENCOM"));
  // The pending OutOfMemoryError has to be cleared before FindClass, which JNI does not allow
  // while an exception is pending. No release follows, because no characters were lent.
  EXPECT_EQ((std::vector<std::string>{"GetStringUTFChars", "ExceptionCheck", "ExceptionClear",
                                      "FindClass", "ThrowNew"}),
            jvm.calls);
}

NATIVE_SUITE(AbsentSerial, Absent);

TEST_F(AbsentSerial, RangeRulesComeFirstAndLeaveTheLibraryUnloaded) {
  // The messages prove the order: if binding came first, each would read "unable to load
  // PORT.DLL".
  expectRejected(kRejected);
  EXPECT_EQ(nullptr, frame::porthandle.load());
}

// opencom binds and looks up before it looks at its argument, so null fails to load too.
TEST_F(AbsentSerial, OpencomOfNullFailsToLoad) {
  EXPECT_EQ(1, Java_Quorlen_opencom(env, nullptr, nullptr));
  EXPECT_EQ("unable to load PORT.DLL", thrown());
}

TEST_F(AbsentSerial, OpencomNeverAsksForTheCharacters) {
  EXPECT_EQ(1, Java_Quorlen_opencom(env, nullptr, jvm.string("COM1")));
  EXPECT_EQ("unable to load PORT.DLL", thrown());
  // ExceptionCheck finds nothing pending here, so no ExceptionClear follows.
  EXPECT_EQ((std::vector<std::string>{"ExceptionCheck", "FindClass", "ThrowNew"}), jvm.calls);
}


NATIVE_SUITE(LackingSerial, Lacking);

// The lacking stand-in has no OPENCOM: the lookup comes before the null check.
TEST_F(LackingSerial, OpencomOfNullFailsUnderTheMissingName) {
  // A null argument thus has three outcomes, in the order load, find, check: the library is
  // absent, OPENCOM is missing, or the argument is null.
  EXPECT_EQ(1, Java_Quorlen_opencom(env, nullptr, nullptr));
  EXPECT_EQ("unable to find function OPENCOM in PORT.DLL", thrown());
}

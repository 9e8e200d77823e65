#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "tests/native/fixture.h"
#include "jni/frame/frame.h"
#include "jni/natives/sound.h"
#include "Quorlen.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Bytes the heap has handed out and not taken back, where the allocator tells.
bool heapinuse(size_t* bytes) {
#if defined(__SANITIZE_ADDRESS__)
  *bytes = __sanitizer_get_current_allocated_bytes();
  return true;
#elif defined(__GLIBC__)
  const struct mallinfo2 m = mallinfo2();
  *bytes = m.uordblks + m.hblkhd;
  return true;
#else
  (void)bytes;
  return false;
#endif
}

// A width and count whose scratch buffer (about 1 MB) would show in the heap if kept.
constexpr int32_t kWideWidth = 1000;
constexpr jint kWideCount = 1000;
constexpr size_t kWideBytes = size_t{kWideWidth} * (kWideCount + 10);

// Takes the heap's measure before a call and checks afterwards that no scratch buffer stayed.
class HeapWatch {
 public:
  HeapWatch() { known_ = heapinuse(&before_); }
  void expectreleased() const {
    size_t after = 0;
    if (!known_ || !heapinuse(&after)) GTEST_SKIP() << "this allocator does not tell its use";
    EXPECT_LT(static_cast<long long>(after) - static_cast<long long>(before_),
              static_cast<long long>(kWideBytes / 2))
        << "the scratch buffer was not released";
  }

 private:
  bool known_;
  size_t before_ = 0;
};

// Leaves a freed block of `bytes` bytes full of 0xA5, which the next malloc of that size
// usually gets back: bytes the native forgot to write then show.
void dirtyheap(size_t bytes) {
  void* block = std::malloc(bytes);
  ASSERT_NE(nullptr, block);
  std::memset(block, 0xA5, bytes);
  std::free(block);
}

// What a Java caller that catches the QuorlenException leaves: nothing pending.
void caught(FakeJvm& jvm) { jvm.pending.clear(); }

// The rules the fixture checks for its own fake, for a fake a test makes of its own.
void expectclean(const FakeJvm& jvm) {
  EXPECT_TRUE(jvm.violations.empty()) << jvm.violations.front();
  EXPECT_EQ(0, jvm.outstanding());
}

std::vector<uint8_t> played() {
  std::vector<uint8_t> bytes(standin::played(nullptr, 0));
  standin::played(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// What SOUNDIN records, cycled: a lead-in of 0xEE that must be left out, then 8-bit samples
// at byte 10 and 16-bit samples (least significant byte first) at byte 20.
const std::vector<uint8_t> kRecording = {
    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,  // 0..9
    0xFF, 0x80, 0x00, 0x7F, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,  // 10..19
    0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00,              // 20..27
};

const std::vector<std::string> kBorrowOnce = {"NewIntArray", "GetIntArrayElements",
                                              "ReleaseIntArrayElements"};
const std::vector<std::string> kReport = {"ExceptionCheck", "FindClass", "ThrowNew"};

}  // namespace

NATIVE_SUITE(Sound, Present);

TEST_F(Sound, FlagsKeepTheLowEightBits) {
  using Flag = jboolean(JNICALL*)(JNIEnv*, jclass);
  for (auto [procedure, native] : {std::pair<const char*, Flag>{"SOUNDIS", Java_Quorlen_soundis},
                                   {"SOUNDBUSY", Java_Quorlen_soundbusy}}) {
    for (auto [result, expected] : {std::pair<int32_t, jboolean>{0, 0}, {1, 1}, {0x100, 0},
                                    {0x1FF, 0xFF}, {-1, 0xFF}}) {
      standin::script(procedure, result);
      EXPECT_EQ(expected, native(env, nullptr)) << procedure << " " << result;
    }
  }
  EXPECT_TRUE(jvm.calls.empty());
}

TEST_F(Sound, GettersReturnTheLowSixteenBitsZeroExtended) {
  using Getter = jint(JNICALL*)(JNIEnv*, jclass);
  for (auto [procedure, native] :
       {std::pair<const char*, Getter>{"SOUNDGETRATE", Java_Quorlen_soundgetrate},
        {"SOUNDGETBYTES", Java_Quorlen_soundgetbytes}}) {
    for (auto [result, expected] : {std::pair<int32_t, jint>{44100, 44100}, {0xFFFF, 65535},
                                    {-1, 65535}, {0x12345, 0x2345}, {0x10000, 0}}) {
      standin::script(procedure, result);
      EXPECT_EQ(expected, native(env, nullptr)) << procedure << " " << result;
    }
  }
}

TEST_F(Sound, SettersPassTheArgumentAndReturnTheWholeResult) {
  using Setter = jint(JNICALL*)(JNIEnv*, jclass, jint);
  for (auto [procedure, native] :
       {std::pair<const char*, Setter>{"SOUNDSETRATE", Java_Quorlen_soundsetrate},
        {"SOUNDSETBYTES", Java_Quorlen_soundsetbytes}}) {
    for (jint value : {-1, 0, 2, INT_MIN, INT_MAX}) {
      standin::script(procedure, value ^ 0x5A5A5A5A);
      EXPECT_EQ(value ^ 0x5A5A5A5A, native(env, nullptr, value)) << procedure;
      EXPECT_EQ(value, standin::arg(procedure, 0)) << procedure;
    }
  }
}

TEST_F(Sound, CaptureControlsCallTheirProcedure) {
  Java_Quorlen_soundcapin(env, nullptr);
  Java_Quorlen_soundcapout(env, nullptr);
  Java_Quorlen_soundcapout(env, nullptr);
  EXPECT_EQ(1, standin::calls("SOUNDCAPIN"));
  EXPECT_EQ(2, standin::calls("SOUNDCAPOUT"));
  EXPECT_TRUE(jvm.thrown.empty());
}

TEST_F(Sound, InLeavesOutTenSamplesAndExtendsEachByItsWidth) {
  struct Case {
    int32_t width;
    std::vector<jint> expected;
  } cases[] = {
      {1, {255, 128, 0, 127}},        // the bytes at offsets 10..13, zero-extended
      {2, {-1, -32768, 32767, 1}},    // the 16-bit samples at offsets 20..27, sign-extended
      {4, {-1, -32768, 32767, 1}},    // still 16-bit samples at offsets 20, 22, 24, 26
      {3, {-1, -32768, 32767, 1}},
  };
  for (const Case& c : cases) {
    FakeJvm fresh;
    standin::reset();
    standin::record(kRecording.data(), static_cast<uint32_t>(kRecording.size()));
    standin::script("SOUNDGETBYTES", c.width);
    jintArray result = Java_Quorlen_soundin(fresh.env(), nullptr, 4);
    ASSERT_NE(nullptr, result) << c.width;
    EXPECT_EQ(c.expected, fresh.values(result)) << "width " << c.width;
    EXPECT_EQ(1, standin::calls("SOUNDGETBYTES"));
    EXPECT_EQ(14, standin::arg("SOUNDIN", 1)) << "count + 10 samples recorded";
    EXPECT_EQ(kBorrowOnce, fresh.calls);
    EXPECT_TRUE(fresh.thrown.empty());
    expectclean(fresh);
  }
}

// Long enough for the conversion's 32-sample steps and its tail: each recorded byte or
// 16-bit sample comes out zero- or sign-extended, whatever its value.
TEST_F(Sound, InExtendsLongRecordingsSampleBySample) {
  std::vector<uint8_t> recording(2 * (101 + 10));
  for (size_t k = 0; k < recording.size(); ++k) recording[k] = static_cast<uint8_t>(k * 37 + 200);
  for (int32_t width : {1, 2}) {
    FakeJvm fresh;
    standin::reset();
    standin::record(recording.data(), static_cast<uint32_t>(recording.size()));
    standin::script("SOUNDGETBYTES", width);
    jintArray result = Java_Quorlen_soundin(fresh.env(), nullptr, 101);
    ASSERT_NE(nullptr, result);
    std::vector<jint> expected;
    for (size_t j = 10; j < 111; ++j) {
      if (width == 1) {
        expected.push_back(recording[j]);
      } else {
        expected.push_back(static_cast<int16_t>(recording[2 * j] | recording[2 * j + 1] << 8));
      }
    }
    EXPECT_EQ(expected, fresh.values(result)) << "width " << width;
    expectclean(fresh);
  }
}

TEST_F(Sound, InOfOneEightBitSampleRecordsElevenAndKeepsTheLast) {
  standin::script("SOUNDGETBYTES", 1);
  jintArray result = Java_Quorlen_soundin(env, nullptr, 1);
  ASSERT_NE(nullptr, result);
  EXPECT_EQ(std::vector<jint>{10}, jvm.values(result));  // the stand-in's byte k is k by default
  EXPECT_EQ(11, standin::arg("SOUNDIN", 1));
}

TEST_F(Sound, InAsksTheWidthAnewOnEveryCall) {
  standin::script("SOUNDGETBYTES", 1);
  jintArray first = Java_Quorlen_soundin(env, nullptr, 2);
  standin::script("SOUNDGETBYTES", 2);
  jintArray second = Java_Quorlen_soundin(env, nullptr, 2);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ((std::vector<jint>{10, 11}), jvm.values(first));
  EXPECT_EQ((std::vector<jint>{0x1514, 0x1716}), jvm.values(second));
  EXPECT_EQ(2, standin::calls("SOUNDGETBYTES"));
}

TEST_F(Sound, OutTruncatesEachIntToItsWidth) {
  struct Case {
    int32_t width;
    std::vector<jint> samples;
    std::vector<uint8_t> expected;
  } cases[] = {
      {1, {255, 256, -1, 300}, {0xFF, 0x00, 0xFF, 0x2C}},
      {2, {65535, 65536, -1, 32768}, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80}},
      // n x 4 bytes: the 16-bit values packed first, the bytes no sample fills zeroed
      {4, {65535, 65536, -1, 32768},
       {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}},
      {3, {1, -2}, {0x01, 0x00, 0xFE, 0xFF, 0, 0}},
  };
  for (const Case& c : cases) {
    FakeJvm fresh;
    standin::reset();
    standin::script("SOUNDGETBYTES", c.width);
    jintArray samples = fresh.array(c.samples);
    dirtyheap(c.samples.size() * static_cast<size_t>(c.width));
    Java_Quorlen_soundout(fresh.env(), nullptr, samples);
    EXPECT_EQ(c.expected, played()) << "width " << c.width;
    EXPECT_EQ(static_cast<int64_t>(c.samples.size()), standin::arg("SOUNDOUT", 1));
    EXPECT_EQ(c.samples, fresh.values(samples)) << "the Java array keeps its values";
    EXPECT_EQ((std::vector<std::string>{"GetArrayLength", "GetIntArrayElements",
                                        "ReleaseIntArrayElements"}),
              fresh.calls);
    EXPECT_TRUE(fresh.thrown.empty());
    expectclean(fresh);
  }
}

// Long enough for the conversion's 16- and 32-sample steps and its tail: every int,
// whatever its high bits and sign, still gives exactly its low 8 or 16 bits.
TEST_F(Sound, OutTruncatesLongArraysSampleBySample) {
  std::vector<jint> samples;
  for (uint32_t i = 0; i < 101; ++i) samples.push_back(static_cast<jint>(0x9E3779B9u * (i + 1)));
  const jint edges[] = {255, 256, -1, -256, INT_MIN, INT_MAX, 65535, 65536, -32768, 32767};
  for (size_t k = 0; k < sizeof edges / sizeof edges[0]; ++k) samples[3 * k + 1] = edges[k];
  for (int32_t width : {1, 2}) {
    FakeJvm fresh;
    standin::reset();
    standin::script("SOUNDGETBYTES", width);
    std::vector<uint8_t> expected;
    for (jint v : samples) {
      const uint32_t bits = static_cast<uint32_t>(v);
      expected.push_back(static_cast<uint8_t>(bits));
      if (width == 2) expected.push_back(static_cast<uint8_t>(bits >> 8));
    }
    Java_Quorlen_soundout(fresh.env(), nullptr, fresh.array(samples));
    EXPECT_EQ(expected, played()) << "width " << width;
    EXPECT_TRUE(fresh.thrown.empty());
    expectclean(fresh);
  }
}

TEST_F(Sound, OutOfAnEmptyArrayPlaysNothingWithoutFailure) {
  for (int32_t width : {2, 1, 0, -1}) {
    FakeJvm fresh;
    standin::reset();
    standin::script("SOUNDGETBYTES", width);
    Java_Quorlen_soundout(fresh.env(), nullptr, fresh.array({}));
    EXPECT_TRUE(fresh.thrown.empty()) << "width " << width;
    expectclean(fresh);
    EXPECT_EQ(1, standin::calls("SOUNDGETBYTES"));
    EXPECT_EQ(1, standin::calls("SOUNDOUT"));
    EXPECT_EQ(0, standin::arg("SOUNDOUT", 1));
    EXPECT_NE(0, standin::arg("SOUNDOUT", 0)) << "a block of its own, even of 0 bytes";
  }
}

TEST_F(Sound, RoundTripPlaysTheRecordedBytesLessTheLeadIn) {
  for (int32_t width : {1, 2}) {
    FakeJvm fresh;
    standin::reset();
    standin::script("SOUNDGETBYTES", width);
    const jint count = 300;
    jintArray recorded = Java_Quorlen_soundin(fresh.env(), nullptr, count);
    ASSERT_NE(nullptr, recorded);
    Java_Quorlen_soundout(fresh.env(), nullptr, recorded);
    std::vector<uint8_t> expected;
    for (int k = 10 * width; k < (count + 10) * width; ++k) expected.push_back(k & 0xFF);
    EXPECT_EQ(expected, played()) << "width " << width;
    EXPECT_TRUE(fresh.thrown.empty());
    expectclean(fresh);
  }
}

// A width of 0 leaves the port library nothing to write, yet the samples are copied as
// 16-bit values: the buffer has room for them (AddressSanitizer shows any overrun) and
// is zero-filled, so Java gets zeros and SOUNDOUT gets no uninitialised bytes.
TEST_F(Sound, WidthZeroMovesZeroFilledSixteenBitSamplesWithinTheBuffer) {
  standin::script("SOUNDGETBYTES", 0);
  dirtyheap(2 * (5 + 10));
  jintArray recorded = Java_Quorlen_soundin(env, nullptr, 5);
  ASSERT_NE(nullptr, recorded);
  EXPECT_EQ(std::vector<jint>(5, 0), jvm.values(recorded));
  EXPECT_EQ(15, standin::arg("SOUNDIN", 1));

  Java_Quorlen_soundout(env, nullptr, jvm.array({1, -1, 70000}));
  EXPECT_EQ(1, standin::calls("SOUNDOUT"));
  EXPECT_EQ(3, standin::arg("SOUNDOUT", 1));
  EXPECT_TRUE(played().empty()) << "SOUNDOUT reads 3 samples of 0 bytes";
  EXPECT_TRUE(jvm.thrown.empty());
}

// A width changed from outside between SOUNDGETBYTES and the transfer (TRANSFERWIDTH: the
// stand-in moves 2 bytes a sample where 1 was reported) stays inside the buffer, which
// AddressSanitizer watches, and hands the port library no byte the native did not write.
TEST_F(Sound, AWidthChangedBeforeTheTransferStaysInsideTheBuffer) {
  standin::script("SOUNDGETBYTES", 1);
  standin::script("TRANSFERWIDTH", 2);
  jintArray recorded = Java_Quorlen_soundin(env, nullptr, 100);
  ASSERT_NE(nullptr, recorded);
  EXPECT_EQ(110, standin::arg("SOUNDIN", 1));
  std::vector<jint> expected;
  for (int k = 10; k < 110; ++k) expected.push_back(k);  // wrong samples, but its own bytes
  EXPECT_EQ(expected, jvm.values(recorded));

  dirtyheap(2 * 5);
  Java_Quorlen_soundout(env, nullptr, jvm.array({1, 2, 3, 4, 5}));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0}), played())
      << "the bytes beyond the samples are zeros, not what the heap held";
  EXPECT_TRUE(jvm.thrown.empty());
}

TEST_F(Sound, InRejectsCountsBelowOneBeforeBinding) {
  for (jint count : {0, -1, INT_MIN}) {
    FakeJvm fresh;
    EXPECT_EQ(nullptr, Java_Quorlen_soundin(fresh.env(), nullptr, count));
    EXPECT_EQ(std::vector<std::string>{"argument must be >0\nSOUNDIN:" + std::to_string(count)},
              fresh.thrown);
    EXPECT_EQ(kReport, fresh.calls);
    expectclean(fresh);
  }
  EXPECT_EQ(0, standin::calls("SOUNDGETBYTES"));
}

TEST_F(Sound, OutRejectsANullArrayBeforeAnythingElse) {
  Java_Quorlen_soundout(env, nullptr, nullptr);
  EXPECT_EQ("argument must not be null\nSOUNDOUT", thrown());
  EXPECT_EQ(kReport, jvm.calls);
  EXPECT_EQ(0, standin::calls("SOUNDGETBYTES"));
}

// Sizes that are negative or beyond the allocator are failed allocations, reported before
// the second procedure is looked up or called.
TEST_F(Sound, UnobtainableBuffersAreInsufficientMemory) {
  struct Case {
    int32_t width;
    jint count;  // for soundin
    size_t n;    // samples for soundout
  } cases[] = {
      {-1, 1, 1},
      {INT_MIN, 100, 100},
      {1 << 30, INT_MAX, size_t{1} << 17},  // 2^61 and 2^47 bytes: nothing gets allocated
      {INT_MAX, INT_MAX, size_t{1} << 17},
  };
  for (const Case& c : cases) {
    FakeJvm fresh;
    standin::reset();
    standin::script("SOUNDGETBYTES", c.width);
    EXPECT_EQ(nullptr, Java_Quorlen_soundin(fresh.env(), nullptr, c.count));
    caught(fresh);
    Java_Quorlen_soundout(fresh.env(), nullptr, fresh.array(std::vector<jint>(c.n, 7)));
    EXPECT_EQ((std::vector<std::string>{"insufficient memory\nSOUNDIN",
                                        "insufficient memory\nSOUNDOUT"}),
              fresh.thrown)
        << "width " << c.width;
    fresh.thrown.clear();  // two failures reported on purpose
    EXPECT_EQ(2, standin::calls("SOUNDGETBYTES"));
    EXPECT_EQ(0, standin::calls("SOUNDIN") + standin::calls("SOUNDOUT"));
    EXPECT_EQ(0, fresh.arrays_made);
    for (const std::string& call : fresh.calls) EXPECT_NE("GetIntArrayElements", call);
    expectclean(fresh);
  }
}

TEST_F(Sound, LargestCountReachesSoundinAsUnsignedWithoutOverflow) {
  standin::script("SOUNDGETBYTES", 1);
  standin::quiet(1);  // the 2 GiB buffer stays untouched
  jvm.max_array = INT_MAX;
  jvm.hollow_arrays = true;  // the array is made, its elements are refused after SOUNDIN
  EXPECT_EQ(nullptr, Java_Quorlen_soundin(env, nullptr, INT_MAX));
  if (sizeof(void*) >= 8) {
    EXPECT_EQ(2147483657LL, standin::arg("SOUNDIN", 1));
  } else {
    // 2147483657 bytes exceed any 32-bit process: the buffer itself is refused.
    EXPECT_EQ(0, standin::calls("SOUNDIN"));
  }
  EXPECT_EQ("insufficient memory\nSOUNDIN", thrown());
}

// The array is asked for before the recording, so a count the JVM cannot hold loses no
// samples: SOUNDIN is never called, and the buffer is released.
TEST_F(Sound, RefusedArrayMeansSoundinIsNeverCalled) {
  standin::script("SOUNDGETBYTES", kWideWidth);
  jvm.refuse_new_array = true;
  HeapWatch heap;
  EXPECT_EQ(nullptr, Java_Quorlen_soundin(env, nullptr, kWideCount));
  heap.expectreleased();
  EXPECT_EQ(1, standin::calls("SOUNDGETBYTES"));
  EXPECT_EQ(0, standin::calls("SOUNDIN"));
  EXPECT_EQ("insufficient memory\nSOUNDIN", thrown());
  EXPECT_EQ("QuorlenException", jvm.pending) << "the OutOfMemoryError was replaced";
  EXPECT_EQ((std::vector<std::string>{"NewIntArray", "ExceptionCheck", "ExceptionClear",
                                      "FindClass", "ThrowNew"}),
            jvm.calls);
}

TEST_F(Sound, RefusedElementsReleaseTheBufferAndReportInsufficientMemory) {
  standin::script("SOUNDGETBYTES", kWideWidth);
  jvm.refuse_elements = true;
  jintArray samples = jvm.array(std::vector<jint>(kWideCount, 3));
  HeapWatch heap;
  EXPECT_EQ(nullptr, Java_Quorlen_soundin(env, nullptr, kWideCount));
  caught(jvm);
  Java_Quorlen_soundout(env, nullptr, samples);
  heap.expectreleased();
  EXPECT_EQ((std::vector<std::string>{"insufficient memory\nSOUNDIN",
                                      "insufficient memory\nSOUNDOUT"}),
            jvm.thrown);
  jvm.thrown.clear();
  EXPECT_EQ(0, standin::calls("SOUNDOUT")) << "nothing is played without the samples";
  for (const std::string& call : jvm.calls) EXPECT_NE("ReleaseIntArrayElements", call);
}

NATIVE_SUITE(SoundScratch, Present);

TEST_F(SoundScratch, SizesAreNeverNegativeNorWrapAroundOnEitherWordSize) {
  constexpr uint64_t k32 = INT32_MAX;  // the limit where size_t and ptrdiff_t have 32 bits
  struct Case {
    int64_t samples;
    int32_t width;
    uint64_t limit;
    bool obtained;
    uint64_t bytes;
  } cases[] = {
      {11, 1, k32, true, 22},       // room for 16-bit samples, should the width change
      {14, 4, k32, true, 56},
      {15, 0, k32, true, 30},       // room for the 16-bit copies
      {0, 0, k32, true, 0},         // an empty array
      {0, -1, k32, true, 0},        // nothing to move: no negative size
      {1, -1, k32, false, 0},
      {1073741829LL, 1, k32, false, 0},            // 2^31 + 10 bytes: beyond a 32-bit heap
      {2147483657LL, 1, UINT32_MAX, false, 0},     // 2^32 + 18: would wrap to 18 in 32 bits
      {2147483657LL, 2, UINT32_MAX, false, 0},
      {2147483657LL, 1, INT64_MAX, true, 4294967314ULL},
      {2147483657LL, 2, INT64_MAX, true, 4294967314ULL},
      {2147483657LL, INT32_MAX, INT64_MAX, true, 2147483657ULL * INT32_MAX},
      {4294967295LL, INT32_MIN, INT64_MAX, false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(c.obtained, sound::scratchbytes(c.samples, c.width, c.limit, &bytes))
        << c.samples << " x " << c.width;
    EXPECT_EQ(c.bytes, bytes) << c.samples << " x " << c.width;
  }
  EXPECT_LE(sound::kScratchLimit, uint64_t{SIZE_MAX});
}

NATIVE_SUITE(LackingSound, Lacking);

TEST_F(LackingSound, MissingSoundinReleasesTheBufferAndMakesNoArray) {
  standin::reset();
  standin::script("SOUNDGETBYTES", kWideWidth);
  HeapWatch heap;
  EXPECT_EQ(nullptr, Java_Quorlen_soundin(env, nullptr, kWideCount));
  heap.expectreleased();
  EXPECT_EQ("unable to find function SOUNDIN in PORT.DLL", thrown());
  EXPECT_EQ(1, standin::calls("SOUNDGETBYTES"));
  EXPECT_EQ(0, jvm.arrays_made);
  EXPECT_EQ(kReport, jvm.calls);
}

TEST_F(LackingSound, MissingSoundoutReleasesTheBufferAndBorrowsNothing) {
  standin::reset();
  standin::script("SOUNDGETBYTES", kWideWidth);
  jintArray samples = jvm.array(std::vector<jint>(kWideCount, 3));
  HeapWatch heap;
  Java_Quorlen_soundout(env, nullptr, samples);
  heap.expectreleased();
  EXPECT_EQ("unable to find function SOUNDOUT in PORT.DLL", thrown());
  EXPECT_EQ(1, standin::calls("SOUNDGETBYTES"));
  EXPECT_EQ((std::vector<std::string>{"GetArrayLength", "ExceptionCheck", "FindClass", "ThrowNew"}),
            jvm.calls);
}

TEST_F(LackingSound, TheBufferIsTakenBeforeTheSecondLookup) {
  standin::reset();
  standin::script("SOUNDGETBYTES", -2);
  EXPECT_EQ(nullptr, Java_Quorlen_soundin(env, nullptr, 1));
  caught(jvm);
  Java_Quorlen_soundout(env, nullptr, jvm.array({1}));
  EXPECT_EQ((std::vector<std::string>{"insufficient memory\nSOUNDIN",
                                      "insufficient memory\nSOUNDOUT"}),
            jvm.thrown);
  jvm.thrown.clear();
}

NATIVE_SUITE(AbsentSound, Absent);

TEST_F(AbsentSound, OutTakesTheLengthBeforeBinding) {
  Java_Quorlen_soundout(env, nullptr, jvm.array({1}));
  EXPECT_EQ("unable to load PORT.DLL", thrown());
  EXPECT_EQ((std::vector<std::string>{"GetArrayLength", "ExceptionCheck", "FindClass", "ThrowNew"}),
            jvm.calls);
}

TEST_F(AbsentSound, ArgumentFailuresComeBeforeBinding) {
  EXPECT_EQ(nullptr, Java_Quorlen_soundin(env, nullptr, 0));
  caught(jvm);
  Java_Quorlen_soundout(env, nullptr, nullptr);
  EXPECT_EQ((std::vector<std::string>{"argument must be >0\nSOUNDIN:0",
                                      "argument must not be null\nSOUNDOUT"}),
            jvm.thrown);
  jvm.thrown.clear();
  EXPECT_EQ(nullptr, frame::porthandle.load());
}

// Sound: eight procedures passed through with their results narrowed, and soundin and
// soundout, which move samples through a scratch buffer laid out for the width that
// SOUNDGETBYTES reports to that very call. soundsetbytes waits for those two to end their
// transfer (sound::WidthLock), so the width cannot change between the query and the samples.
#include "jni/natives/sound.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Quorlen.h"
#include "jni/frame/convert.h"
#include "jni/frame/frame.h"
#include "jni/frame/guards.h"

namespace {

struct Free {
  void operator()(unsigned char* block) const noexcept { std::free(block); }
};
using Scratch = std::unique_ptr<unsigned char, Free>;

sound::WidthLock widthlock;

// A scratch buffer for `samples` samples of `width` bytes (sound::scratchbytes), or none
// when its size is negative or beyond the allocator. Its bytes from `written` up to
// `read`, which the reader may read and the writer need not write, are zeroed, so no
// uninitialised byte reaches Java or the port library. Zero bytes still give a block of
// its own: malloc(0) may give null.
Scratch take(int64_t samples, int32_t width, uint64_t written, uint64_t read) noexcept {
  uint64_t bytes = 0;
  if (!sound::scratchbytes(samples, width, sound::kScratchLimit, &bytes)) return Scratch();
  Scratch block(static_cast<unsigned char*>(std::malloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1)));
  if (read > bytes) read = bytes;
  if (block && written < read) {
    std::memset(block.get() + written, 0, static_cast<std::size_t>(read - written));
  }
  return block;
}

// The conversion loops: plain indexed loops over fixed-width types that cannot alias, so
// the compiler vectorises them; on x86 with AVX2 (asked of the processor once), loops of
// our own that move 32 bytes at a time, since the copy these passes follow runs at the
// cache's speed and the narrower loops do not keep up with it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUORLEN_SOUND_AVX2 1

bool haveavx2() noexcept {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}

__attribute__((target("avx2"))) jsize widen8avx2(const uint8_t* __restrict in, jint* __restrict out, jsize n) noexcept {
  jsize i = 0;
  for (; n - i >= 32; i += 32) {
    for (int k = 0; k < 32; k += 8) {
      const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + k), _mm256_cvtepu8_epi32(eight));
    }
  }
  return i;
}
__attribute__((target("avx2"))) jsize widen16avx2(const int16_t* __restrict in, jint* __restrict out, jsize n) noexcept {
  jsize i = 0;
  for (; n - i >= 16; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvtepi16_epi32(a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), _mm256_cvtepi16_epi32(b));
  }
  return i;
}
// Masked to 0..255, the saturating packs keep the values; they pack within each 128-bit
// half, so the 4-byte groups are put back in order last.
__attribute__((target("avx2"))) jsize narrow8avx2(const jint* __restrict in, uint8_t* __restrict out, jsize n) noexcept {
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  jsize i = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i* from = reinterpret_cast<const __m256i*>(in + i);
    const __m256i a = _mm256_and_si256(_mm256_loadu_si256(from), low8);
    const __m256i b = _mm256_and_si256(_mm256_loadu_si256(from + 1), low8);
    const __m256i c = _mm256_and_si256(_mm256_loadu_si256(from + 2), low8);
    const __m256i d = _mm256_and_si256(_mm256_loadu_si256(from + 3), low8);
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(packed, order));
  }
  return i;
}
// The low 16 bits sign-extended, so the saturating pack keeps them as they are.
__attribute__((target("avx2"))) jsize narrow16avx2(const jint* __restrict in, uint16_t* __restrict out, jsize n) noexcept {
  jsize i = 0;
  for (; n - i >= 16; i += 16) {
    const __m256i* from = reinterpret_cast<const __m256i*>(in + i);
    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_loadu_si256(from), 16), 16);
    const __m256i b = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_loadu_si256(from + 1), 16), 16);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
  }
  return i;
}
#endif

void widen8(const uint8_t* __restrict in, jint* __restrict out, jsize n) noexcept {
  jsize i = 0;
#if defined(QUORLEN_SOUND_AVX2)
  if (haveavx2()) i = widen8avx2(in, out, n);
#endif
  for (; i < n; ++i) out[i] = static_cast<jint>(in[i]);  // zero-extended
}
void widen16(const int16_t* __restrict in, jint* __restrict out, jsize n) noexcept {
  jsize i = 0;
#if defined(QUORLEN_SOUND_AVX2)
  if (haveavx2()) i = widen16avx2(in, out, n);
#endif
  for (; i < n; ++i) out[i] = static_cast<jint>(in[i]);  // sign-extended
}
void narrow8(const jint* __restrict in, uint8_t* __restrict out, jsize n) noexcept {
  jsize i = 0;
#if defined(QUORLEN_SOUND_AVX2)
  if (haveavx2()) i = narrow8avx2(in, out, n);
#endif
#if defined(__SSE2__)
  // 16 at a time: masked to 0..255, the saturating packs keep the values as they are. GCC's
  // own vectorisation of the loop below takes about half as long again.
  const __m128i low8 = _mm_set1_epi32(0xFF);
  for (; n - i >= 16; i += 16) {
    const __m128i* from = reinterpret_cast<const __m128i*>(in + i);
    const __m128i a = _mm_and_si128(_mm_loadu_si128(from), low8);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(from + 1), low8);
    const __m128i c = _mm_and_si128(_mm_loadu_si128(from + 2), low8);
    const __m128i d = _mm_and_si128(_mm_loadu_si128(from + 3), low8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i]);  // low 8 bits
}
void narrow16(const jint* __restrict in, uint16_t* __restrict out, jsize n) noexcept {
  jsize i = 0;
#if defined(QUORLEN_SOUND_AVX2)
  if (haveavx2()) i = narrow16avx2(in, out, n);
#endif
  for (; i < n; ++i) out[i] = static_cast<uint16_t>(in[i]);  // low 16 bits
}

}  // namespace

JNIEXPORT jboolean JNICALL Java_Quorlen_soundis(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::SOUNDIS, convert::low8>();
}
JNIEXPORT jboolean JNICALL Java_Quorlen_soundbusy(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::SOUNDBUSY, convert::low8>();
}
JNIEXPORT void JNICALL Java_Quorlen_soundcapin(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::SOUNDCAPIN, convert::ignored>();
}
JNIEXPORT void JNICALL Java_Quorlen_soundcapout(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::SOUNDCAPOUT, convert::ignored>();
}
JNIEXPORT jint JNICALL Java_Quorlen_soundgetrate(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::SOUNDGETRATE, convert::low16>();
}
JNIEXPORT jint JNICALL Java_Quorlen_soundgetbytes(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::SOUNDGETBYTES, convert::low16>();
}
// Neither setter checks its argument: every value reaches the procedure unchanged.
JNIEXPORT jint JNICALL Java_Quorlen_soundsetrate(JNIEnv* env, jclass, jint rate) {
  return frame::Call(env).forward<port::SOUNDSETRATE, convert::whole>(static_cast<int32_t>(rate));
}
JNIEXPORT jint JNICALL Java_Quorlen_soundsetbytes(JNIEnv* env, jclass, jint width) {
  frame::Call call(env);
  auto setbytes = call.find<port::SOUNDSETBYTES>();
  if (!setbytes) return call.report<jint>();
  std::lock_guard<sound::WidthLock> alone(widthlock);
  return convert::whole(setbytes(static_cast<int32_t>(width)));
}

JNIEXPORT jintArray JNICALL Java_Quorlen_soundin(JNIEnv* env, jclass, jint count) {
  frame::Call call(env);
  if (!call.accept(count, frame::kPositive, port::SOUNDIN::name)) return call.report<jintArray>();
  auto getbytes = call.find<port::SOUNDGETBYTES>();
  if (!getbytes) return call.report<jintArray>();
  std::shared_lock<sound::WidthLock> transfer(widthlock);
  const int32_t width = getbytes();

  // Beyond the jint range for the largest counts, but always below 2^32. The port library
  // writes at least a byte a sample at any width our libraries take (none at a width of
  // 0); the conversion reads 1 or 2.
  const uint32_t recorded = static_cast<uint32_t>(count) + sound::kLeadIn;
  const uint64_t written = width > 0 ? recorded : 0;
  Scratch buffer = take(recorded, width, written, recorded * sound::converted(width));
  if (!buffer) {
    call.nomemory(port::SOUNDIN::name);
    return call.report<jintArray>();
  }
  auto soundin = call.find<port::SOUNDIN>();
  if (!soundin) {
    buffer.reset();
    return call.report<jintArray>();
  }
  // The array before the recording: a count the JVM cannot hold loses no samples.
  jintArray result = env->NewIntArray(count);
  if (result == nullptr) {
    buffer.reset();
    call.nomemory(port::SOUNDIN::name);
    return call.report<jintArray>();
  }
  soundin(buffer.get(), recorded);
  transfer.unlock();

  {
    frame::IntElements elements(env, result);
    if (elements.get() == nullptr) {
      buffer.reset();
      call.nomemory(port::SOUNDIN::name);
      return call.report<jintArray>();
    }
    if (width == 1) {
      widen8(buffer.get() + sound::kLeadIn, elements.get(), count);
    } else {
      widen16(reinterpret_cast<const int16_t*>(buffer.get()) + sound::kLeadIn, elements.get(), count);
    }
    buffer.reset();
  }
  return result;
}

JNIEXPORT void JNICALL Java_Quorlen_soundout(JNIEnv* env, jclass, jintArray samples) {
  frame::Call call(env);
  // JNI leaves the length of a null reference undefined.
  if (samples == nullptr) {
    call.nullargument(port::SOUNDOUT::name);
    return call.report<void>();
  }
  const jsize n = env->GetArrayLength(samples);
  auto getbytes = call.find<port::SOUNDGETBYTES>();
  if (!getbytes) return call.report<void>();
  std::shared_lock<sound::WidthLock> transfer(widthlock);
  const int32_t width = getbytes();

  // The conversion writes 1 or 2 bytes a sample; the rest of the buffer, which a wider
  // sample or a changed width reads, is zeroed.
  Scratch buffer = take(n, width, static_cast<uint64_t>(n) * sound::converted(width), UINT64_MAX);
  if (!buffer) {
    call.nomemory(port::SOUNDOUT::name);
    return call.report<void>();
  }
  auto soundout = call.find<port::SOUNDOUT>();
  if (!soundout) {
    buffer.reset();
    return call.report<void>();
  }
  {
    frame::IntElements elements(env, samples);
    if (elements.get() == nullptr) {
      buffer.reset();
      call.nomemory(port::SOUNDOUT::name);
      return call.report<void>();
    }
    if (width == 1) {
      narrow8(elements.get(), buffer.get(), n);
    } else {
      narrow16(elements.get(), reinterpret_cast<uint16_t*>(buffer.get()), n);
    }
    soundout(buffer.get(), static_cast<uint32_t>(n));
    buffer.reset();
  }
}

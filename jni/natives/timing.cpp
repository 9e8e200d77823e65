// Timing: two waits, two time counters and the real-time switch. The counters' readings are
// unsigned 32-bit values, handed to Java widened into a long so they are never negative.
#include "Quorlen.h"
#include "jni/frame/frame.h"

namespace {

// DELAY takes the same range as a port address.
constexpr const frame::Range& kWait = frame::kAddress;

template <class P>
void start(JNIEnv* env) noexcept {
  frame::Call call(env);
  auto procedure = call.find<P>();
  if (!procedure) return call.fail<void>();
  procedure();
}

template <class P>
jlong counter(JNIEnv* env) noexcept {
  frame::Call call(env);
  auto procedure = call.find<P>();
  if (!procedure) return call.fail<jlong>();
  const uint32_t reading = procedure();
  return static_cast<jlong>(reading);  // zero-extended: 0..4294967295
}

}  // namespace

JNIEXPORT void JNICALL Java_Quorlen_delay(JNIEnv* env, jclass, jint wait) {
  frame::Call call(env);
  if (!call.accept(wait, kWait, port::DELAY::name)) return call.fail<void>();
  auto delay = call.find<port::DELAY>();
  if (!delay) return call.fail<void>();
  delay(wait);
}

JNIEXPORT void JNICALL Java_Quorlen_delayus(JNIEnv* env, jclass, jlong wait) {
  frame::Call call(env);
  if (!call.accept(wait, frame::kUnsigned32, port::DELAYUS::name)) return call.fail<void>();
  auto delayus = call.find<port::DELAYUS>();
  if (!delayus) return call.fail<void>();
  delayus(static_cast<uint32_t>(wait));  // the accepted range leaves the upper half zero
}

JNIEXPORT void JNICALL Java_Quorlen_timeinit(JNIEnv* env, jclass) { start<port::TIMEINIT>(env); }
JNIEXPORT jlong JNICALL Java_Quorlen_timeread(JNIEnv* env, jclass) { return counter<port::TIMEREAD>(env); }
JNIEXPORT void JNICALL Java_Quorlen_timeinitus(JNIEnv* env, jclass) { start<port::TIMEINITUS>(env); }
JNIEXPORT jlong JNICALL Java_Quorlen_timereadus(JNIEnv* env, jclass) { return counter<port::TIMEREADUS>(env); }

JNIEXPORT void JNICALL Java_Quorlen_realtime(JNIEnv* env, jclass, jboolean on) {
  frame::Call call(env);
  auto realtime = call.find<port::REALTIME>();
  if (!realtime) return call.fail<void>();
  // The flag byte as it came, widened with zero bits: unlike RTS, TXD and DTR, not reduced
  // to 0 or 1.
  realtime(static_cast<uint16_t>(static_cast<uint8_t>(on)));
}

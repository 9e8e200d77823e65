// Timing: two waits, two time counters and the real-time switch. The counters' readings are
// unsigned 32-bit values, handed to Java widened into a long so they are never negative.
#include "Quorlen.h"
#include "jni/frame/convert.h"
#include "jni/frame/frame.h"

JNIEXPORT void JNICALL Java_Quorlen_delay(JNIEnv* env, jclass, jint wait) {
  frame::Call call(env);
  if (!call.accept(wait, frame::kZeroTo65535, port::DELAY::name)) return call.report<void>();
  return call.forward<port::DELAY, convert::ignored>(static_cast<int32_t>(wait));
}

JNIEXPORT void JNICALL Java_Quorlen_delayus(JNIEnv* env, jclass, jlong wait) {
  frame::Call call(env);
  if (!call.accept(wait, frame::kZeroTo4294967295, port::DELAYUS::name)) return call.report<void>();
  // The accepted range leaves the upper half zero.
  return call.forward<port::DELAYUS, convert::ignored>(static_cast<uint32_t>(wait));
}

JNIEXPORT void JNICALL Java_Quorlen_timeinit(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::TIMEINIT, convert::ignored>();
}
JNIEXPORT jlong JNICALL Java_Quorlen_timeread(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::TIMEREAD, convert::unsigned32>();
}
JNIEXPORT void JNICALL Java_Quorlen_timeinitus(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::TIMEINITUS, convert::ignored>();
}
JNIEXPORT jlong JNICALL Java_Quorlen_timereadus(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::TIMEREADUS, convert::unsigned32>();
}

// The flag byte as it came: unlike RTS, TXD and DTR, not reduced to 0 or 1.
JNIEXPORT void JNICALL Java_Quorlen_realtime(JNIEnv* env, jclass, jboolean on) {
  return frame::Call(env).forward<port::REALTIME, convert::ignored>(convert::flagbyte(on));
}

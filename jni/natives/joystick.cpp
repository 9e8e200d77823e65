// Joystick: seven single readings passed through bit for bit, and JOYSTICK's seven values
// as a new int[7].
#include "Quorlen.h"
#include "jni/frame/convert.h"
#include "jni/frame/frame.h"
#include "jni/frame/guards.h"

namespace {

// Sizes the local block, the Java array and the copy loop together. The call to JOYSTICK lists its
// seven pointers by hand, so another count means changing that call too.
constexpr jsize kAxes = 7;

}  // namespace

// A failed lookup also returns 1, so the value alone cannot tell a failure from a reading of 1.
JNIEXPORT jint JNICALL Java_Quorlen_joybutton(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::JOYBUTTON, convert::whole>();
}
JNIEXPORT jint JNICALL Java_Quorlen_joyx(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::JOYX, convert::whole>();
}
JNIEXPORT jint JNICALL Java_Quorlen_joyy(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::JOYY, convert::whole>();
}
JNIEXPORT jint JNICALL Java_Quorlen_joyz(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::JOYZ, convert::whole>();
}
JNIEXPORT jint JNICALL Java_Quorlen_joyr(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::JOYR, convert::whole>();
}
JNIEXPORT jint JNICALL Java_Quorlen_joyu(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::JOYU, convert::whole>();
}
JNIEXPORT jint JNICALL Java_Quorlen_joyv(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::JOYV, convert::whole>();
}

JNIEXPORT jintArray JNICALL Java_Quorlen_joystick(JNIEnv* env, jclass) {
  frame::Call call(env);
  auto joystick = call.find<port::JOYSTICK>();
  if (!joystick) return call.report<jintArray>();

  // Zeroed so that a port library that skips a value hands Java 0, not stack contents.
  int32_t v[kAxes] = {};
  // Argument order fixes the Java index: what is written through the first pointer becomes element
  // 0, through the last element 6.
  joystick(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);

  jintArray result = env->NewIntArray(kAxes);
  if (result == nullptr) {
    call.nomemory(port::JOYSTICK::name);
    return call.report<jintArray>();
  }
  {
    // The inner block ends the guard before the return; its release is what copies the values back
    // into the array.
    frame::IntElements elements(env, result);
    if (elements.get() == nullptr) {
      call.nomemory(port::JOYSTICK::name);
      return call.report<jintArray>();
    }
    for (jsize i = 0; i < kAxes; ++i) elements.get()[i] = convert::whole(v[i]);
  }
  return result;
}

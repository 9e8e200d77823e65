// The natives of org.quorlen.Quorlen, the packaged class: each forwards to the classic
// native of the same method, so both classes share one implementation and one set of
// messages. A forwarder compiles to a jump; the static_assert keeps each one's type that of
// its classic native, as both generated headers declare them.
#include <type_traits>

#include "Quorlen.h"
#include "org_quorlen_Quorlen.h"

// Checks at compile time that a packaged native and its classic twin agree in return type and in
// every parameter, and names the method when they do not. Each forwarding macro ends with this
// check, whose own semicolon closes it, so the entries in the table below carry none. Only the
// types are compared: which classic function is called, and with what, rests on the forwarding
// macros.
#define QUORLEN_SAME_TYPE(method)                                                   \
  static_assert(std::is_same_v<decltype(Java_Quorlen_##method),                     \
                               decltype(Java_org_quorlen_Quorlen_##method)>,        \
                "org.quorlen.Quorlen." #method " differs from Quorlen." #method);

// Also serves void natives such as soundcapin, since C++ lets a void function return a void
// expression. The class passed on is the packaged one, so a classic native that began to use its
// class argument would see either class.
#define QUORLEN_FORWARD0(R, method)                                                 \
  JNIEXPORT R JNICALL Java_org_quorlen_Quorlen_##method(JNIEnv* env, jclass cls) {  \
    return Java_Quorlen_##method(env, cls);                                         \
  }                                                                                 \
  QUORLEN_SAME_TYPE(method)

// For inport, R is jshort and A is jint: an address of 70000 passes through unchanged and is
// rejected by the classic native's range rule, so no check belongs here.
#define QUORLEN_FORWARD1(R, method, A)                                                   \
  JNIEXPORT R JNICALL Java_org_quorlen_Quorlen_##method(JNIEnv* env, jclass cls, A a) {  \
    return Java_Quorlen_##method(env, cls, a);                                           \
  }                                                                                      \
  QUORLEN_SAME_TYPE(method)

// Keep a before b in the call: for outport, swapped arguments would still compile, with the jint
// address silently narrowed to jshort, and the type check would not notice.
#define QUORLEN_FORWARD2(R, method, A, B)                                                     \
  JNIEXPORT R JNICALL Java_org_quorlen_Quorlen_##method(JNIEnv* env, jclass cls, A a, B b) {  \
    return Java_Quorlen_##method(env, cls, a, b);                                             \
  }                                                                                           \
  QUORLEN_SAME_TYPE(method)

// Joystick
QUORLEN_FORWARD0(jint, joybutton)
QUORLEN_FORWARD0(jint, joyx)
QUORLEN_FORWARD0(jint, joyy)
QUORLEN_FORWARD0(jint, joyz)
QUORLEN_FORWARD0(jint, joyr)
QUORLEN_FORWARD0(jint, joyu)
QUORLEN_FORWARD0(jint, joyv)
QUORLEN_FORWARD0(jintArray, joystick)

// I/O ports
QUORLEN_FORWARD1(jshort, inport, jint)
QUORLEN_FORWARD2(void, outport, jint, jshort)

// Serial line
QUORLEN_FORWARD1(jboolean, opencom, jstring)
QUORLEN_FORWARD0(jboolean, closecom)
QUORLEN_FORWARD0(jshort, readbyte)
QUORLEN_FORWARD1(void, sendbyte, jshort)
QUORLEN_FORWARD1(jboolean, RTS, jboolean)
QUORLEN_FORWARD1(jboolean, TXD, jboolean)
QUORLEN_FORWARD1(jboolean, DTR, jboolean)
QUORLEN_FORWARD0(jboolean, DSR)
QUORLEN_FORWARD0(jboolean, CTS)
QUORLEN_FORWARD0(jboolean, RI)
QUORLEN_FORWARD0(jboolean, DCD)
QUORLEN_FORWARD1(jint, timeout, jint)

// Sound
QUORLEN_FORWARD0(jboolean, soundis)
QUORLEN_FORWARD0(void, soundcapin)
QUORLEN_FORWARD0(void, soundcapout)
QUORLEN_FORWARD0(jint, soundgetrate)
QUORLEN_FORWARD1(jint, soundsetrate, jint)
QUORLEN_FORWARD0(jint, soundgetbytes)
QUORLEN_FORWARD1(jint, soundsetbytes, jint)
QUORLEN_FORWARD1(jintArray, soundin, jint)
QUORLEN_FORWARD1(void, soundout, jintArray)
QUORLEN_FORWARD0(jboolean, soundbusy)

// Timing
QUORLEN_FORWARD1(void, delay, jint)
QUORLEN_FORWARD0(void, timeinit)
QUORLEN_FORWARD0(jlong, timeread)
QUORLEN_FORWARD1(void, delayus, jlong)
QUORLEN_FORWARD0(void, timeinitus)
QUORLEN_FORWARD0(jlong, timereadus)
QUORLEN_FORWARD1(void, realtime, jboolean)

// Serial line: open and close a line, move single bytes, set the time-out, drive the output
// lines RTS, TXD, DTR and read the input lines DSR, CTS, RI, DCD. Flags come back as the low
// 8 bits of the procedure's result, unchanged (a 2 stays 2).
#include "Quorlen.h"
#include "jni/frame/convert.h"
#include "jni/frame/frame.h"
#include "jni/frame/guards.h"

// Binds and looks OPENCOM up before it touches the string, so a missing port library or
// procedure never borrows the characters. A null line or characters the JVM cannot supply
// are reported without calling OPENCOM, which only ever sees a real string.
JNIEXPORT jboolean JNICALL Java_Quorlen_opencom(JNIEnv* env, jclass, jstring line) {
  frame::Call call(env);
  auto opencom = call.find<port::OPENCOM>();
  if (!opencom) return call.report<jboolean>();
  if (line == nullptr) {
    call.nullargument(port::OPENCOM::name);
    return call.report<jboolean>();
  }
  int32_t result;
  {
    frame::UtfChars chars(env, line);
    if (chars.get() == nullptr) {  // the JVM's OutOfMemoryError is pending
      call.nomemory(port::OPENCOM::name);
      return call.report<jboolean>();
    }
    result = opencom(chars.get());
  }  // released as soon as OPENCOM returns, whatever it returned
  return convert::low8(result);
}

JNIEXPORT jboolean JNICALL Java_Quorlen_closecom(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::CLOSECOM, convert::low8>();
}

JNIEXPORT jshort JNICALL Java_Quorlen_readbyte(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::READBYTE, convert::signed16>();
}

JNIEXPORT void JNICALL Java_Quorlen_sendbyte(JNIEnv* env, jclass, jshort value) {
  frame::Call call(env);
  if (!call.accept(value, frame::kZeroTo255, port::SENDBYTE::name)) return call.report<void>();
  return call.forward<port::SENDBYTE, convert::ignored>(static_cast<uint16_t>(value));
}

// RTS, TXD, DTR: any non-zero flag byte asks for the line on, and the procedure gets 1.
JNIEXPORT jboolean JNICALL Java_Quorlen_RTS(JNIEnv* env, jclass, jboolean on) {
  return frame::Call(env).forward<port::RTS, convert::low8>(convert::onoff(on));
}
JNIEXPORT jboolean JNICALL Java_Quorlen_TXD(JNIEnv* env, jclass, jboolean on) {
  return frame::Call(env).forward<port::TXD, convert::low8>(convert::onoff(on));
}
JNIEXPORT jboolean JNICALL Java_Quorlen_DTR(JNIEnv* env, jclass, jboolean on) {
  return frame::Call(env).forward<port::DTR, convert::low8>(convert::onoff(on));
}

// DSR, CTS, RI, DCD: a 16-bit line reading, of which only the low byte passes.
JNIEXPORT jboolean JNICALL Java_Quorlen_DSR(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::DSR, convert::low8>();
}
JNIEXPORT jboolean JNICALL Java_Quorlen_CTS(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::CTS, convert::low8>();
}
JNIEXPORT jboolean JNICALL Java_Quorlen_RI(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::RI, convert::low8>();
}
JNIEXPORT jboolean JNICALL Java_Quorlen_DCD(JNIEnv* env, jclass) {
  return frame::Call(env).forward<port::DCD, convert::low8>();
}

JNIEXPORT jint JNICALL Java_Quorlen_timeout(JNIEnv* env, jclass, jint timeout) {
  frame::Call call(env);
  if (!call.accept(timeout, frame::kOneTo65535, port::TIMEOUT::name)) return call.report<jint>();
  return call.forward<port::TIMEOUT, convert::whole>(static_cast<int32_t>(timeout));
}

// Serial line: open and close a line, move single bytes, set the time-out, drive the output
// lines RTS, TXD, DTR and read the input lines DSR, CTS, RI, DCD. Flags come back as the low
// 8 bits of the procedure's result, unchanged (a 2 stays 2).
#include "Quorlen.h"
#include "jni/frame/frame.h"
#include "jni/frame/guards.h"

namespace {

jboolean flag(uint32_t result) noexcept {
  return static_cast<jboolean>(static_cast<uint8_t>(result));
}

// CLOSECOM: no parameters, a flag back.
template <class P>
jboolean query(JNIEnv* env) noexcept {
  frame::Call call(env);
  auto procedure = call.find<P>();
  if (!procedure) return call.fail<jboolean>();
  return flag(static_cast<uint32_t>(procedure()));
}

// RTS, TXD, DTR: any non-zero flag byte asks for the line on, and the procedure gets 1.
template <class P>
jboolean output(JNIEnv* env, jboolean on) noexcept {
  frame::Call call(env);
  auto procedure = call.find<P>();
  if (!procedure) return call.fail<jboolean>();
  const int32_t state = static_cast<uint8_t>(on) != 0 ? 1 : 0;
  return flag(static_cast<uint32_t>(procedure(state)));
}

// DSR, CTS, RI, DCD: a 16-bit line reading, of which only the low byte passes.
template <class P>
jboolean input(JNIEnv* env) noexcept {
  frame::Call call(env);
  auto procedure = call.find<P>();
  if (!procedure) return call.fail<jboolean>();
  const uint16_t reading = procedure();
  return flag(reading);
}

}  // namespace

// Binds and looks OPENCOM up before it touches the string, so a missing port library or
// procedure never borrows the characters. A null line or characters the JVM cannot supply
// are reported without calling OPENCOM, which only ever sees a real string.
JNIEXPORT jboolean JNICALL Java_Quorlen_opencom(JNIEnv* env, jclass, jstring line) {
  frame::Call call(env);
  auto opencom = call.find<port::OPENCOM>();
  if (!opencom) return call.fail<jboolean>();
  if (line == nullptr) {
    call.failure("argument must not be null\nOPENCOM");
    return call.fail<jboolean>();
  }
  int32_t result;
  {
    frame::UtfChars chars(env, line);
    if (chars.get() == nullptr) {  // the JVM's OutOfMemoryError is pending
      call.nomemory(port::OPENCOM::name);
      return call.fail<jboolean>();
    }
    result = opencom(chars.get());
  }  // released as soon as OPENCOM returns, whatever it returned
  return flag(static_cast<uint32_t>(result));
}

JNIEXPORT jboolean JNICALL Java_Quorlen_closecom(JNIEnv* env, jclass) { return query<port::CLOSECOM>(env); }

JNIEXPORT jshort JNICALL Java_Quorlen_readbyte(JNIEnv* env, jclass) {
  frame::Call call(env);
  auto readbyte = call.find<port::READBYTE>();
  if (!readbyte) return call.fail<jshort>();
  // The low 16 bits, bit 15 as the sign: a 65535 reads as -1.
  return static_cast<jshort>(static_cast<uint16_t>(readbyte()));
}

JNIEXPORT void JNICALL Java_Quorlen_sendbyte(JNIEnv* env, jclass, jshort value) {
  frame::Call call(env);
  if (!call.accept(value, frame::kByte, port::SENDBYTE::name)) return call.fail<void>();
  auto sendbyte = call.find<port::SENDBYTE>();
  if (!sendbyte) return call.fail<void>();
  sendbyte(static_cast<uint16_t>(value));
}

JNIEXPORT jboolean JNICALL Java_Quorlen_RTS(JNIEnv* env, jclass, jboolean on) { return output<port::RTS>(env, on); }
JNIEXPORT jboolean JNICALL Java_Quorlen_TXD(JNIEnv* env, jclass, jboolean on) { return output<port::TXD>(env, on); }
JNIEXPORT jboolean JNICALL Java_Quorlen_DTR(JNIEnv* env, jclass, jboolean on) { return output<port::DTR>(env, on); }

JNIEXPORT jboolean JNICALL Java_Quorlen_DSR(JNIEnv* env, jclass) { return input<port::DSR>(env); }
JNIEXPORT jboolean JNICALL Java_Quorlen_CTS(JNIEnv* env, jclass) { return input<port::CTS>(env); }
JNIEXPORT jboolean JNICALL Java_Quorlen_RI(JNIEnv* env, jclass) { return input<port::RI>(env); }
JNIEXPORT jboolean JNICALL Java_Quorlen_DCD(JNIEnv* env, jclass) { return input<port::DCD>(env); }

JNIEXPORT jint JNICALL Java_Quorlen_timeout(JNIEnv* env, jclass, jint timeout) {
  frame::Call call(env);
  if (!call.accept(timeout, frame::kTimeout, port::TIMEOUT::name)) return call.fail<jint>();
  auto procedure = call.find<port::TIMEOUT>();
  if (!procedure) return call.fail<jint>();
  return static_cast<jint>(procedure(timeout));
}

// I/O ports: read and write one byte at a 16-bit address. The address and the value are
// checked against what the port library can take before it is bound.
#include "Quorlen.h"
#include "jni/frame/convert.h"
#include "jni/frame/frame.h"

JNIEXPORT jshort JNICALL Java_Quorlen_inport(JNIEnv* env, jclass, jint address) {
  frame::Call call(env);
  if (!call.accept(address, frame::kZeroTo65535, port::INPORT::name)) return call.report<jshort>();
  // Only the low 8 bits are the byte read, so Java always sees 0..255.
  return call.forward<port::INPORT, convert::byte8>(static_cast<uint16_t>(address));
}

JNIEXPORT void JNICALL Java_Quorlen_outport(JNIEnv* env, jclass, jint address, jshort value) {
  frame::Call call(env);
  if (!call.accept(address, frame::kZeroTo65535, port::OUTPORT::name)) return call.report<void>();
  if (!call.accept(value, frame::kZeroTo255, port::OUTPORT::name)) return call.report<void>();
  return call.forward<port::OUTPORT, convert::ignored>(static_cast<uint16_t>(address),
                                                       static_cast<uint8_t>(value));
}

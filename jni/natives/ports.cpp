// I/O ports: read and write one byte at a 16-bit address. The address and the value are
// checked against what the port library can take before it is bound.
#include "Quorlen.h"
#include "jni/frame/frame.h"

JNIEXPORT jshort JNICALL Java_Quorlen_inport(JNIEnv* env, jclass, jint address) {
  frame::Call call(env);
  if (!call.accept(address, frame::kAddress, port::INPORT::name)) return call.fail<jshort>();
  auto inport = call.find<port::INPORT>();
  if (!inport) return call.fail<jshort>();
  // Only the low 8 bits are the byte read, zero-extended so Java always sees 0..255.
  const uint8_t byte = static_cast<uint8_t>(inport(static_cast<uint16_t>(address)));
  return static_cast<jshort>(byte);
}

JNIEXPORT void JNICALL Java_Quorlen_outport(JNIEnv* env, jclass, jint address, jshort value) {
  frame::Call call(env);
  if (!call.accept(address, frame::kAddress, port::OUTPORT::name)) return call.fail<void>();
  if (!call.accept(value, frame::kByte, port::OUTPORT::name)) return call.fail<void>();
  auto outport = call.find<port::OUTPORT>();
  if (!outport) return call.fail<void>();
  outport(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
}

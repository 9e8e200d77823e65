/*
 * Turns values into little-endian bytes and back, so both ends agree whatever their own byte
 * order. The Writer's calls all end in one bounds-checked append, while the Reader checks what is
 * left before it moves its cursor. Frame heads are handled apart from payloads, on raw five-byte
 * buffers, and two constant tables indexed by procedure number give each procedure's wire
 * arguments and name.
 */
#include "portlibs/remote/protocol.h"

#include <cstring>

namespace remote {

// A failed append writes nothing and makes later ones fail too, so callers can write a whole
// payload and ask ok() once at the end.
void Writer::put(const void* from, size_t n) {
  // at_ never passes size_, so the subtraction cannot wrap, as at_ + n could: with size_ 10 and
  // at_ 8, an n of 3 exceeds 2 and fails.
  if (!ok_ || n > size_ - at_) {
    ok_ = false;
    return;
  }
  // memcpy must not be given a null pointer even for 0 bytes, and an empty payload may have one.
  if (n > 0) std::memcpy(p_ + at_, from, n);
  at_ += n;
}

void Writer::u16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  put(b, 2);
}

void Writer::u32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  put(b, 4);
}

void Writer::text(const char* s, size_t n) {
  // A longer length would be cut by the cast to 16 bits and no longer match the bytes after it.
  if (n > 0xFFFF) {
    ok_ = false;
    return;
  }
  u16(static_cast<uint16_t>(n));
  put(s, n);
}

bool Reader::u8(uint8_t* v) {
  if (left() < 1) return false;
  *v = *p_++;
  return true;
}

bool Reader::u16(uint16_t* v) {
  if (left() < 2) return false;
  *v = static_cast<uint16_t>(p_[0] | p_[1] << 8);
  p_ += 2;
  return true;
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
bool Reader::u32(uint32_t* v) {
  if (left() < 4) return false;
  *v = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8 | static_cast<uint32_t>(p_[2]) << 16 |
       static_cast<uint32_t>(p_[3]) << 24;
  p_ += 4;
  return true;
}

bool Reader::i32(int32_t* v) {
  uint32_t u = 0;
  if (!u32(&u)) return false;
  *v = static_cast<int32_t>(u);
  return true;
}

// Nothing is copied, so *at is good only as long as the buffer the Reader was given. An n of 0
// succeeds even at the end.
bool Reader::bytes(size_t n, const uint8_t** at) {
  if (left() < n) return false;
  *at = p_;
  p_ += n;
  return true;
}

bool Reader::text(const char** at, size_t* n) {
  // The length may read well and its bytes still be short; going back to the start leaves a failed
  // read without effect.
  const uint8_t* save = p_;
  uint16_t length = 0;
  const uint8_t* from = nullptr;
  if (!u16(&length) || !bytes(length, &from)) {
    p_ = save;
    return false;
  }
  *at = reinterpret_cast<const char*>(from);
  *n = length;
  return true;
}

void head(uint8_t* into, Kind kind, size_t n) noexcept {
  // The kind counts towards the length: a payload of 300 bytes gives 301, written as 2D 01 00 00.
  const uint32_t length = static_cast<uint32_t>(n + 1);
  into[0] = static_cast<uint8_t>(length);
  into[1] = static_cast<uint8_t>(length >> 8);
  into[2] = static_cast<uint8_t>(length >> 16);
  into[3] = static_cast<uint8_t>(length >> 24);
  into[4] = static_cast<uint8_t>(kind);
}

bool readhead(const uint8_t* from, Kind* kind, size_t* n) noexcept {
  const uint32_t length = static_cast<uint32_t>(from[0]) | static_cast<uint32_t>(from[1]) << 8 |
                          static_cast<uint32_t>(from[2]) << 16 | static_cast<uint32_t>(from[3]) << 24;
  // Refusing 0 also keeps length - 1 below from wrapping, and the upper limit lets a payload fit a
  // buffer of kLargestFrame bytes.
  if (length == 0 || length > kLargestFrame) return false;
  if (from[4] < static_cast<uint8_t>(Kind::hello) || from[4] > static_cast<uint8_t>(Kind::answer)) return false;
  *kind = static_cast<Kind>(from[4]);
  *n = length - 1;
  return true;
}

namespace {

using Out = Signature::Out;
// Found by position, so the rows must keep the order of Procedure; a missing row would still
// compile and leave a null `arguments` at the end.
constexpr Signature kSignatures[kProcedures] = {
    {"", Out::none},   {"", Out::none},   {"", Out::none},   {"", Out::none},    // JOYX JOYY JOYZ JOYR
    {"", Out::none},   {"", Out::none},   {"", Out::none},   {"", Out::seven},   // JOYU JOYV JOYBUTTON JOYSTICK
    {"h", Out::none},  {"hb", Out::none},                                        // INPORT OUTPORT
    {"s", Out::none},  {"", Out::none},   {"", Out::none},   {"h", Out::none},   // OPENCOM CLOSECOM READBYTE SENDBYTE
    {"i", Out::none},  {"i", Out::none},  {"i", Out::none},                      // RTS TXD DTR
    {"", Out::none},   {"", Out::none},   {"", Out::none},   {"", Out::none},    // DSR CTS RI DCD
    {"i", Out::none},                                                            // TIMEOUT
    {"", Out::none},   {"", Out::none},   {"", Out::none},   {"", Out::none},    // SOUNDIS SOUNDBUSY SOUNDCAPIN SOUNDCAPOUT
    {"", Out::none},   {"i", Out::none},  {"", Out::none},   {"i", Out::none},   // SOUNDGETRATE SOUNDSETRATE SOUNDGETBYTES SOUNDSETBYTES
    {"u", Out::data},  {"ud", Out::none},                                        // SOUNDIN SOUNDOUT
    {"i", Out::none},  {"u", Out::none},  {"", Out::none},   {"", Out::none},    // DELAY DELAYUS TIMEINIT TIMEREAD
    {"", Out::none},   {"", Out::none},   {"h", Out::none},                      // TIMEINITUS TIMEREADUS REALTIME
    {"ui", Out::data}, {"id", Out::none},                                        // READBYTES SENDBYTES
};

constexpr const char* kNames[kProcedures] = {
    "JOYX", "JOYY", "JOYZ", "JOYR", "JOYU", "JOYV", "JOYBUTTON", "JOYSTICK", "INPORT", "OUTPORT",
    "OPENCOM", "CLOSECOM", "READBYTE", "SENDBYTE", "RTS", "TXD", "DTR", "DSR", "CTS", "RI", "DCD", "TIMEOUT",
    "SOUNDIS", "SOUNDBUSY", "SOUNDCAPIN", "SOUNDCAPOUT", "SOUNDGETRATE", "SOUNDSETRATE", "SOUNDGETBYTES",
    "SOUNDSETBYTES", "SOUNDIN", "SOUNDOUT", "DELAY", "DELAYUS", "TIMEINIT", "TIMEREAD", "TIMEINITUS",
    "TIMEREADUS", "REALTIME", "READBYTES", "SENDBYTES",
};

}  // namespace

// The remainder keeps the index inside the table: Procedure::count, for one, gives the entry of
// JOYX.
const Signature& signature(Procedure p) noexcept { return kSignatures[static_cast<int>(p) % kProcedures]; }
const char* procedurename(Procedure p) noexcept { return kNames[static_cast<int>(p) % kProcedures]; }

}  // namespace remote

// The remote port library's wire protocol (docs/serve.md): frames of a length, a kind and
// a payload, little-endian throughout. A client says HELLO with the protocol's version and its
// token; the server answers WELCOME or REFUSED (and closes). Then each CALL names one procedure
// of the contract, or one of the two batches, with its arguments; its ANSWER carries the result,
// what the procedure wrote (the joystick's seven values, recorded samples, bytes read) and the
// reason lines the served library said meanwhile.
//
// Everything here is bounded: a frame is at most kLargestFrame bytes, a reader never reads
// past what it was given, and a malformed payload answers false rather than a guess.
#pragma once

#include <cstddef>
#include <cstdint>

namespace remote {

constexpr uint8_t kVersion = 1;
constexpr char kMagic[4] = {'Q', 'R', 'L', 'N'};
constexpr size_t kLargestFrame = (1u << 20) + 4096;  // a block of samples and then some
constexpr size_t kLongestToken = 255;
constexpr size_t kLongestReason = 511;
constexpr int kMostReasons = 16;   // reason lines one answer carries
constexpr size_t kMostBytes = 4096;  // bytes a READBYTES or SENDBYTES batch moves

enum class Kind : uint8_t { hello = 1, call = 2, welcome = 3, refused = 4, answer = 5 };

// The procedures, in the contract's order, then the batches.
enum class Procedure : uint8_t {
  JOYX, JOYY, JOYZ, JOYR, JOYU, JOYV, JOYBUTTON, JOYSTICK,
  INPORT, OUTPORT,
  OPENCOM, CLOSECOM, READBYTE, SENDBYTE, RTS, TXD, DTR, DSR, CTS, RI, DCD, TIMEOUT,
  SOUNDIS, SOUNDBUSY, SOUNDCAPIN, SOUNDCAPOUT, SOUNDGETRATE, SOUNDSETRATE, SOUNDGETBYTES,
  SOUNDSETBYTES, SOUNDIN, SOUNDOUT,
  DELAY, DELAYUS, TIMEINIT, TIMEREAD, TIMEINITUS, TIMEREADUS, REALTIME,
  // Up to `most` bytes the line has, the first waited for up to `wait` ms: the result is
  // how many (0: none came), the bytes follow.
  READBYTES,
  // The bytes, each as SENDBYTE would send it, room waited for up to `wait` ms: the result is
  // how many were taken.
  SENDBYTES,
  count
};
constexpr int kProcedures = static_cast<int>(Procedure::count);
const char* procedurename(Procedure p) noexcept;

// Appends to a buffer of the caller's; `ok()` turns false for good once it would overflow.
class Writer {
 public:
  Writer(uint8_t* buffer, size_t size) : p_(buffer), size_(size) {}
  void u8(uint8_t v) { put(&v, 1); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void bytes(const void* from, size_t n) { put(from, n); }
  // A text of at most 65535 bytes: its length, then its bytes.
  void text(const char* s, size_t n);
  size_t size() const { return at_; }
  bool ok() const { return ok_; }
  uint8_t* data() const { return p_; }

 private:
  void put(const void* from, size_t n);
  uint8_t* p_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Reads from what it was given; every getter answers false, and leaves its output alone,
// where the bytes run out.
class Reader {
 public:
  Reader(const uint8_t* data, size_t n) : p_(data), end_(data + n) {}
  bool u8(uint8_t* v);
  bool u16(uint16_t* v);
  bool u32(uint32_t* v);
  bool i32(int32_t* v);
  // `n` bytes in place: *at points into the data.
  bool bytes(size_t n, const uint8_t** at);
  // A text as Writer::text wrote it, in place.
  bool text(const char** at, size_t* n);
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  bool done() const { return p_ == end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A frame's head: its payload's length (kind included) as 4 bytes, then the kind.
constexpr size_t kHead = 5;
// Writes a frame's head for a payload of `n` bytes after it into `into` (kHead bytes).
void head(uint8_t* into, Kind kind, size_t n) noexcept;
// Reads a head: false when the length is 0 or past kLargestFrame, or the kind is unknown.
bool readhead(const uint8_t* from, Kind* kind, size_t* n) noexcept;

// The arguments each procedure takes on the wire, and what its answer carries back.
struct Signature {
  // The arguments, one letter each: 'b' u8, 'h' u16, 'i' i32, 'u' u32, 's' a text, 'd' data
  // (u32 length, then the bytes).
  const char* arguments;
  // What the answer carries after its result: nothing, seven i32 (JOYSTICK), or data.
  enum class Out : uint8_t { none, seven, data } out;
};
const Signature& signature(Procedure p) noexcept;

}  // namespace remote

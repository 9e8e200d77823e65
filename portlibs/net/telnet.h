// Telnet as RFC 854 frames it and RFC 2217 uses it for a serial line over TCP: a parser for
// what a server sends (data, option commands, subnegotiations) and the encoders for what a
// client sends. Nothing from the network is trusted: every byte sequence is handled, a
// subnegotiation longer than kLongestSubnegotiation is dropped whole, a malformed sequence
// is ended without a trace. No allocation, no system call: the parser is a pure function of
// its input, which the fuzzer drives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace telnet {

// The bytes of the protocol.
enum : uint8_t {
  kSe = 240,
  kSb = 250,
  kWill = 251,
  kWont = 252,
  kDo = 253,
  kDont = 254,
  kIac = 255,
};
// Options.
enum : uint8_t { kBinary = 0, kSuppressGoAhead = 3, kComPort = 44 };
// RFC 2217's commands, client to server; a server answers each with 100 more.
enum : uint8_t {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
  kServerOffset = 100,
};
// SET-CONTROL's values, and NOTIFY-MODEMSTATE's bits.
enum : uint8_t {
  kNoFlowControl = 1,
  kBreakOn = 5,
  kBreakOff = 6,
  kDtrOn = 8,
  kDtrOff = 9,
  kRtsOn = 11,
  kRtsOff = 12,
};
enum : uint8_t { kCtsOn = 0x10, kDsrOn = 0x20, kRiOn = 0x40, kDcdOn = 0x80 };

constexpr size_t kLongestSubnegotiation = 64;

struct Handler {
  virtual ~Handler() = default;
  virtual void data(uint8_t byte) = 0;
  // WILL, WONT, DO or DONT and the option.
  virtual void command(uint8_t verb, uint8_t option) = 0;
  // A whole subnegotiation: the option and its payload, unescaped.
  virtual void subnegotiation(uint8_t option, const uint8_t* payload, size_t length) = 0;
};

class Parser {
 public:
  // Hands every whole unit of `bytes` to `handler`; a unit cut off at the end waits for the
  // next call.
  void feed(const uint8_t* bytes, size_t n, Handler& handler) noexcept;

 private:
  enum class State : uint8_t { data, iac, verb, sboption, sb, sbiac };
  State state_ = State::data;
  uint8_t verb_ = 0;
  uint8_t option_ = 0;
  bool overlong_ = false;
  size_t length_ = 0;
  uint8_t payload_[kLongestSubnegotiation] = {};
};

// Writes `n` data bytes escaped (0xFF doubled) into `out`, which holds `room` bytes; answers
// how many of the data bytes went (each takes one or two bytes of `out`).
size_t escape(const uint8_t* data, size_t n, uint8_t* out, size_t room, size_t* written) noexcept;

// IAC verb option, into `out` (3 bytes).
size_t command(uint8_t verb, uint8_t option, uint8_t* out) noexcept;

// IAC SB COM-PORT-OPTION command payload IAC SE, the payload escaped, into `out` (at least
// 6 + 2 * length bytes); answers its length.
size_t comport(uint8_t command, const uint8_t* payload, size_t length, uint8_t* out) noexcept;

}  // namespace telnet

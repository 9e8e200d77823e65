/*
 * Turns a received Telnet byte stream into Handler calls and builds the byte sequences to send.
 * The parser moves through its states one byte at a time and keeps them between calls, so each
 * stream needs its own Parser and its bytes in order. The encoders hold no state and write into
 * the caller's buffers.
 */
#include "portlibs/net/telnet.h"

namespace telnet {

// Handler calls run inside this loop; an exception escaping one would terminate the program, as
// feed is noexcept.
void Parser::feed(const uint8_t* bytes, size_t n, Handler& handler) noexcept {
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = bytes[k];
    switch (state_) {
      case State::data:
        if (b == kIac) {
          state_ = State::iac;
        } else {
          handler.data(b);
        }
        break;
      case State::iac:
        if (b == kIac) {
          handler.data(kIac);
          state_ = State::data;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::verb;
        } else if (b == kSb) {
          state_ = State::sboption;
        } else {
          state_ = State::data;  // NOP, GA, SE alone and the rest: nothing for a serial line
        }
        break;
      case State::verb:
        handler.command(verb_, b);
        state_ = State::data;
        break;
      case State::sboption:
        option_ = b;
        length_ = 0;
        overlong_ = false;
        state_ = b == kIac ? State::sbiac : State::sb;
        break;
      case State::sb:
        if (b == kIac) {
          state_ = State::sbiac;
        } else if (length_ < sizeof payload_) {
          payload_[length_++] = b;
        } else {
          // Parsing goes on past the full buffer, since the closing IAC SE must still be found.
          overlong_ = true;
        }
        break;
      case State::sbiac:
        if (b == kIac) {
          if (length_ < sizeof payload_) {
            payload_[length_++] = kIac;
          } else {
            overlong_ = true;
          }
          state_ = State::sb;
        } else if (b == kSe) {
          // The payload points into the parser's own buffer, which the next subnegotiation
          // overwrites.
          if (!overlong_) handler.subnegotiation(option_, payload_, length_);
          state_ = State::data;
        } else {
          // IAC and neither IAC nor SE inside a subnegotiation: it ends, unheard, and the
          // byte is the command IAC began.
          state_ = State::iac;
          // Steps back so the loop reads this byte again as a command: IAC SB 44 1 IAC WILL 3 ends
          // in command(WILL, 3). At k = 0 the unsigned wrap is undone by ++k.
          --k;
        }
        break;
    }
  }
}

size_t escape(const uint8_t* data, size_t n, uint8_t* out, size_t room, size_t* written) noexcept {
  size_t used = 0;
  size_t k = 0;
  for (; k < n; ++k) {
    const size_t need = data[k] == kIac ? 2 : 1;
    // A doubled IAC is never split: with room 2, the data 1, 255 writes one byte and returns 1.
    if (used + need > room) break;
    out[used++] = data[k];
    if (need == 2) out[used++] = kIac;
  }
  *written = used;
  return k;
}

size_t command(uint8_t verb, uint8_t option, uint8_t* out) noexcept {
  out[0] = kIac;
  out[1] = verb;
  out[2] = option;
  return 3;
}

size_t comport(uint8_t command, const uint8_t* payload, size_t length, uint8_t* out) noexcept {
  size_t used = 0;
  out[used++] = kIac;
  out[used++] = kSb;
  out[used++] = kComPort;
  out[used++] = command;
  for (size_t k = 0; k < length; ++k) {
    out[used++] = payload[k];
    // Without the doubling, a 255 in the payload would read as the start of a command.
    if (payload[k] == kIac) out[used++] = kIac;
  }
  out[used++] = kIac;
  out[used++] = kSe;
  return used;
}

}  // namespace telnet

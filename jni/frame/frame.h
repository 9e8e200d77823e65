// The call frame that every native runs around its port-library procedure:
//   range rules -> bind the port library -> look the procedure up -> call -> convert,
// and on any failure: one message into the call's 256-byte buffer, then reportfailure.
//
// A native reads as its own steps:
//   frame::Call call(env);
//   if (!call.accept(address, frame::kAddress, port::INPORT::name)) return call.fail<jshort>();
//   auto inport = call.find<port::INPORT>();
//   if (!inport) return call.fail<jshort>();
//   return ...convert(inport(...));
#pragma once

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "jni/platform/platform.h"
#include "contract/procedures.h"

namespace frame {

// The loaded port library, shared by all calls: empty until a load succeeds, then kept
// for the life of the process. Read and written as one atomic pointer.
extern std::atomic<platform::Library> porthandle;

// Turns a message into a pending QuorlenException (the classic class, or where it is missing
// org.quorlen.QuorlenException), or into the message box when neither can be found.
// Returns 1. If the JVM already has an exception pending (it refused an array or a string),
// that exception is cleared first and the QuorlenException replaces it, so every failure
// reaches Java as the one exception type.
jint reportfailure(JNIEnv* env, const char* message) noexcept;

// An accepted range for a 32-bit argument, with the first line of its failure message.
struct Range {
  jlong low;
  jlong high;
  const char* rule;
};

inline constexpr Range kAddress{0, 65535, "argument must be 0..65535"};
inline constexpr Range kByte{0, 255, "argument must be 0..255"};
inline constexpr Range kTimeout{1, 65535, "argument must be 1..65535"};
inline constexpr Range kPositive{1, 2147483647, "argument must be >0"};
inline constexpr Range kUnsigned32{0, 4294967295LL, "argument must be 0..4294967295"};

class Call {
 public:
  static constexpr std::size_t kMessageSize = 256;

  explicit Call(JNIEnv* env) noexcept : env_(env) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  JNIEnv* env() const noexcept { return env_; }

  // Range rule: true when value lies in range; otherwise formats "<rule>\n<NAME>:<value>".
  bool accept(jlong value, const Range& range, const char* name) noexcept {
    if (value >= range.low && value <= range.high) return true;
    rejected(value, range, name);
    return false;
  }

  // Binds the port library (loading it while porthandle is empty) and looks up P.
  // Returns null after formatting the failure message.
  template <class P>
  typename P::type find() noexcept {
    constexpr std::uint32_t hash = platform::namehash(P::name);
    return reinterpret_cast<typename P::type>(lookup(P::name, hash));
  }

  // Formats "insufficient memory\n<NAME>".
  void nomemory(const char* name) noexcept;

  // Formats a message of the caller's own.
  void failure(const char* message) noexcept;

  // Reports the formatted message and returns the failure result of type R: 1 for
  // integers and flags, null for arrays, nothing for void.
  template <class R>
  R fail() noexcept {
    const jint reported = reportfailure(env_, message_);
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else {
      return static_cast<R>(reported);
    }
  }

  const char* message() const noexcept { return message_; }

 private:
  void rejected(jlong value, const Range& range, const char* name) noexcept;
  void* lookup(const char* name, std::uint32_t hash) noexcept;

  JNIEnv* env_;
  char message_[kMessageSize];  // written only on failure
};

}  // namespace frame

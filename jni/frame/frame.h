// The call frame that every native runs around its port-library procedure:
//   range rules -> bind the port library -> look the procedure up -> call -> convert,
// and on any failure: one message into the call's 256-byte buffer, then reportfailure.
//
// A native reads as its own steps:
//   frame::Call call(env);
//   if (!call.accept(address, frame::kZeroTo65535, port::INPORT::name)) return call.report<jshort>();
//   return call.forward<port::INPORT, convert::byte8>(static_cast<uint16_t>(address));
// and one that needs more than one procedure, or moves an array, takes the steps apart:
//   auto joystick = call.find<port::JOYSTICK>();
//   if (!joystick) return call.report<jintArray>();
#pragma once

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "jni/platform/platform.h"
#include "contract/procedures.h"

namespace frame {

// The loaded port library, shared by all calls: empty until a load succeeds, then kept
// for the life of the process. Read and written as one atomic pointer.
extern std::atomic<platform::Library> porthandle;

// Remembers, for every later binding, the JVM's quorlen.port and java.library.path, and the
// settings block handed to the port library once it is bound (QUORLENSETTINGS; copies kept
// for the life of the process; null when unset). Called once, when the JVM loads us.
void remember(const char* named, const char* librarypath, const char* settings) noexcept;

// Turns a message into a pending QuorlenException (the classic class, or where it is missing
// org.quorlen.QuorlenException), or into the message box when neither can be found.
// Returns 1. If the JVM already has an exception pending (it refused an array or a string),
// that exception is cleared first and the QuorlenException replaces it, so every failure
// reaches Java as the one exception type.
jint reportfailure(JNIEnv* env, const char* message) noexcept;

// An accepted range for an argument, with the first line of its failure message. Named by
// their shape; which native takes which stands with the native.
struct Range {
  jlong low;
  jlong high;
  const char* rule;
};

inline constexpr Range kZeroTo65535{0, 65535, "argument must be 0..65535"};
inline constexpr Range kZeroTo255{0, 255, "argument must be 0..255"};
inline constexpr Range kOneTo65535{1, 65535, "argument must be 1..65535"};
inline constexpr Range kPositive{1, 2147483647, "argument must be >0"};
inline constexpr Range kZeroTo4294967295{0, 4294967295LL, "argument must be 0..4294967295"};

// What `convert` makes of the result of procedure P called with arguments of types A.
template <class P, auto convert, class... A>
using Converted = decltype(convert(std::declval<typename P::type>()(std::declval<A>()...)));

class Call {
 public:
  static constexpr std::size_t kMessageSize = 256;

  explicit Call(JNIEnv* env) noexcept : env_(env) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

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

  // Lookup, call and conversion of a native that hands its arguments to one procedure:
  // binds and looks up P, calls it with `arguments` and returns what `convert` makes of its
  // result; on a failed lookup, the failure result.
  template <class P, auto convert, class... A>
  Converted<P, convert, A...> forward(A... arguments) noexcept {
    auto procedure = find<P>();
    if (!procedure) return report<Converted<P, convert, A...>>();
    return convert(procedure(arguments...));
  }

  // Formats "insufficient memory\n<NAME>".
  void nomemory(const char* name) noexcept;

  // Formats "argument must not be null\n<NAME>".
  void nullargument(const char* name) noexcept;

  // Formats a message of the caller's own.
  void setmessage(const char* message) noexcept;

  // Reports the formatted message (throws it as a QuorlenException, or shows the box when
  // that class is missing) and returns the failure result of type R: 1 for integers and
  // flags, null for arrays, nothing for void.
  template <class R>
  R report() noexcept {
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

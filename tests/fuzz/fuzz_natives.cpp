// libFuzzer target over every native, through the fake JNIEnv and the recording stand-in.
//
// An input picks one native (its first byte), the fake JVM's refusals (the second byte), then
// what that native needs, read from the front as it goes: Java arguments (ints and longs
// biased to the edges of the ranges, flag bytes, arrays of any length up to kMaxArray or
// null, strings of any bytes or null) and the stand-in's results, the sample width among
// them. Past the end every read yields zero.
//
// After each call the harness checks what any call must keep (at most one failure, reported
// once with a NUL-terminated message shorter than 256 bytes, every borrowed buffer released
// once, no JNI call but Release* and Exception* while an exception is pending), and what this
// native must do with these inputs: its range message, the binding and lookup messages, or
// its result and what the procedure received. A broken rule aborts, which libFuzzer keeps as
// a crash; AddressSanitizer, UBSan and LeakSanitizer watch memory meanwhile.
//
// malloc is wrapped at link time: a request above kAllocatorLimit yields null, standing in
// for sizes that the allocator cannot give, and keeping each input quick.
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Quorlen.h"
#include "tests/native/everynative.h"
#include "tests/native/fakejni.h"
#include "jni/frame/frame.h"
#include "tests/native/standin_control.h"

namespace {

constexpr jsize kMaxArray = 4096;
constexpr size_t kMaxString = 1024;
constexpr uint64_t kAllocatorLimit = 1ull << 20;

[[noreturn]] __attribute__((format(printf, 1, 2))) void broken(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "fuzz_natives: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  std::abort();
}

#define EXPECT(condition, ...) \
  do {                         \
    if (!(condition)) broken(__VA_ARGS__); \
  } while (0)

// --- The input ---

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t raw32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  uint64_t raw64() { return raw32() | static_cast<uint64_t>(raw32()) << 32; }

  // One selector byte: below 0x80 an edge value, otherwise four raw bytes follow.
  int32_t int32() {
    static const int32_t edges[] = {
        0,      1,      -1,     2,      10,     11,      127,     128,         254,
        255,    256,    257,    511,    32767,  32768,   -32768,  -32769,      65534,
        65535,  65536,  65537,  0x100,  0xFFFF, 0x10000, INT_MAX, INT_MIN,     INT_MAX - 9,
        INT_MAX - 10,   INT_MAX - 11,   INT_MIN + 1,     4096,    4097,        0x7FFF0000,
        0x12345678,     -2,     3,      4,      1 << 30, -(1 << 30)};
    const uint8_t s = byte();
    if (s < 0x80) return edges[s % (sizeof edges / sizeof edges[0])];
    return static_cast<int32_t>(raw32());
  }
  int64_t int64() {
    static const int64_t edges[] = {0,
                                    1,
                                    -1,
                                    65535,
                                    65536,
                                    2147483647LL,
                                    2147483648LL,
                                    4294967295LL,
                                    4294967296LL,
                                    -4294967296LL,
                                    -4294967295LL,
                                    INT64_MAX,
                                    INT64_MIN,
                                    INT64_MIN + 1,
                                    0x1FFFFFFFFLL,
                                    0x100000000LL + 5};
    const uint8_t s = byte();
    if (s < 0x80) return edges[s % (sizeof edges / sizeof edges[0])];
    return static_cast<int64_t>(raw64());
  }
  // A sample width: the small ones, negative ones and sizes no allocator gives.
  int32_t width() {
    static const int32_t edges[] = {0,  1,       2,       3,          4,       -1,
                                    -2, INT_MIN, INT_MAX, 65535,      65536,   1 << 30,
                                    8,  16,      1 << 20, 0x7FFFFFF0, 2,       1};
    const uint8_t s = byte();
    if (s < 0xC0) return edges[s % (sizeof edges / sizeof edges[0])];
    return static_cast<int32_t>(raw32());
  }
  // 0xFF: a null array; otherwise a length (two bytes, up to kMaxArray) and raw elements.
  bool array(std::vector<jint>& values) {
    if (byte() == 0xFF) return false;
    const uint32_t length = (byte() | static_cast<uint32_t>(byte()) << 8) % (kMaxArray + 1);
    values.resize(length);
    for (jint& v : values) v = static_cast<jint>(raw32());
    return true;
  }
  // 0xFF: a null string; otherwise a length (two bytes, up to kMaxString) and any bytes, a
  // NUL written as the JVM's modified UTF-8 does (C0 80).
  bool string(std::string& utf) {
    if (byte() == 0xFF) return false;
    const size_t length = (byte() | static_cast<size_t>(byte()) << 8) % (kMaxString + 1);
    for (size_t i = 0; i < length; ++i) {
      const char c = static_cast<char>(byte());
      if (c == '\0') {
        utf += "\xC0\x80";
      } else {
        utf += c;
      }
    }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// --- The message box ---

// The message box text of the last failure without the exception class.
std::string box;
int boxes = 0;

}  // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  return size > kAllocatorLimit ? nullptr : __real_malloc(size);
}

// Linked with --wrap for platform::messagebox: the harness sees the text instead of stderr.
extern "C" void __wrap__ZN8platform10messageboxEPKcS1_(const char* title, const char* text) {
  EXPECT(std::strcmp(title, "Error") == 0, "message box titled %s", title);
  EXPECT(strnlen(text, 1024) < 1024, "message box text without NUL in 1024 bytes");
  box = text;
  ++boxes;
}

namespace {

// --- One call ---

// The natives' failure results.
constexpr jint kFailed = 1;

class Call {
 public:
  Call(Reader& in, FakeJvm& jvm) : in(in), jvm(jvm) {}

  Reader& in;
  FakeJvm& jvm;
  JNIEnv* env() { return jvm.env(); }

  // Scripts the procedure's result from the input, when the stand-in is there.
  int32_t result(const char* procedure) {
    const int32_t r = in.int32();
    if (standin::present()) standin::script(procedure, r);
    return r;
  }
  int32_t width() {
    const int32_t w = in.width();
    if (standin::present()) standin::script("SOUNDGETBYTES", w);
    return w;
  }
  int32_t calls(const char* procedure) const {
    return standin::present() ? standin::calls(procedure) : 0;
  }
  int64_t arg(const char* procedure, int index) const { return standin::arg(procedure, index); }

  // The frame's failure for these procedures, looked up in this order: binding, then the
  // first one missing. Empty when all are there.
  std::string frame(std::initializer_list<const char*> procedures) const {
    if (!standin::present()) return "unable to load PORT.DLL";
    for (const char* p : procedures) {
      if (!standin::has(p)) return std::string("unable to find function ") + p + " in PORT.DLL";
    }
    return "";
  }

  // The one message the call reported, through the exception or the message box.
  std::string reported() const {
    if (jvm.exception_class_missing) {
      static const std::string head = "QuorlenException.class not found.\nMessage: ";
      if (boxes == 0) return "";
      EXPECT(box.compare(0, head.size(), head) == 0, "message box text %s", box.c_str());
      return box.substr(head.size());
    }
    return jvm.thrown.empty() ? "" : jvm.thrown.front();
  }

  // What every call keeps, whatever it did.
  void rules(const char* method) const {
    EXPECT(jvm.violations.empty(), "%s: %s", method, jvm.violations.front().c_str());
    EXPECT(jvm.outstanding() == 0, "%s: %d borrowed buffers left", method, jvm.outstanding());
    EXPECT(jvm.thrown.size() + static_cast<size_t>(boxes) <= 1, "%s: %zu failures reported",
           method, jvm.thrown.size() + static_cast<size_t>(boxes));
    if (jvm.exception_class_missing) {
      EXPECT(jvm.thrown.empty(), "%s: threw without the exception class", method);
      if (boxes == 1) {
        EXPECT(jvm.pending == "java/lang/NoClassDefFoundError", "%s: %s pending after the box",
               method, jvm.pending.c_str());
      }
    } else if (!jvm.thrown.empty()) {
      const char* thrown =
          jvm.classic_class_missing ? "org/quorlen/QuorlenException" : "QuorlenException";
      EXPECT(jvm.pending == thrown, "%s: %s pending after the throw", method, jvm.pending.c_str());
    }
  }

  // The call failed with exactly this message and returned its failure result.
  void failed(const char* method, const std::string& message, bool failureresult) const {
    rules(method);
    const std::string got = reported();
    EXPECT(got == message, "%s: reported \"%s\", expected \"%s\"", method, got.c_str(),
           message.c_str());
    EXPECT(failureresult, "%s: failed with \"%s\" but did not return its failure result", method,
           message.c_str());
  }

  // The call reported nothing and left nothing pending.
  void succeeded(const char* method) const {
    rules(method);
    const std::string got = reported();
    EXPECT(got.empty(), "%s: reported \"%s\" where it should succeed", method, got.c_str());
    EXPECT(jvm.pending.empty(), "%s: %s pending after success", method, jvm.pending.c_str());
  }

  // The procedure ran this often.
  void ran(const char* method, const char* procedure, int32_t times) const {
    EXPECT(calls(procedure) == times, "%s: %s ran %d times, expected %d", method, procedure,
           calls(procedure), times);
  }
};

std::string range(const char* rule, const char* name, int64_t value) {
  char text[256];
  std::snprintf(text, sizeof text, "%s\n%s:%" PRId64, rule, name, value);
  return text;
}

// --- The natives ---

// Nothing in, the procedure's result out through `convert`.
template <class R, class C>
void reading(Call& c, const char* method, const char* procedure, R (*native)(JNIEnv*, jclass),
             C convert) {
  const int32_t scripted = c.result(procedure);
  const R got = native(c.env(), nullptr);
  const std::string failure = c.frame({procedure});
  if (!failure.empty()) {
    c.failed(method, failure, got == static_cast<R>(kFailed));
    c.ran(method, procedure, 0);
    return;
  }
  c.succeeded(method);
  c.ran(method, procedure, 1);
  const R expected = convert(scripted);
  EXPECT(got == expected, "%s: returned %" PRId64 " for %" PRId32 ", expected %" PRId64, method,
         static_cast<int64_t>(got), scripted, static_cast<int64_t>(expected));
}

// Nothing in, nothing out.
void action(Call& c, const char* method, const char* procedure, void (*native)(JNIEnv*, jclass)) {
  c.result(procedure);
  native(c.env(), nullptr);
  const std::string failure = c.frame({procedure});
  if (!failure.empty()) {
    c.failed(method, failure, true);
    c.ran(method, procedure, 0);
    return;
  }
  c.succeeded(method);
  c.ran(method, procedure, 1);
}

jint whole(int32_t r) { return r; }
jboolean low8(int32_t r) { return static_cast<jboolean>(static_cast<uint8_t>(r)); }
jint low16(int32_t r) { return static_cast<jint>(static_cast<uint16_t>(r)); }
jshort signed16(int32_t r) { return static_cast<jshort>(static_cast<uint16_t>(r)); }
jshort byte8(int32_t r) { return static_cast<jshort>(static_cast<uint8_t>(r)); }
jlong unsigned32(int32_t r) { return static_cast<jlong>(static_cast<uint32_t>(r)); }

#define READING(method, procedure, convert)                                              \
  [](Call& c) {                                                                          \
    reading(c, #method, procedure, &Java_Quorlen_##method, convert);                     \
  }
#define ACTION(method, procedure) [](Call& c) { action(c, #method, procedure, &Java_Quorlen_##method); }

void joystick(Call& c) {
  int32_t values[7];
  for (int32_t& v : values) v = c.in.int32();
  if (standin::present()) standin::joystick(values);
  c.result("JOYSTICK");
  jintArray got = Java_Quorlen_joystick(c.env(), nullptr);
  std::string failure = c.frame({"JOYSTICK"});
  if (!failure.empty()) {
    c.failed("joystick", failure, got == nullptr);
    c.ran("joystick", "JOYSTICK", 0);
    EXPECT(c.jvm.arrays_made == 0, "joystick: made an array before JOYSTICK was found");
    return;
  }
  c.ran("joystick", "JOYSTICK", 1);
  if (c.jvm.refuse_new_array || c.jvm.refuse_elements) {
    c.failed("joystick", "insufficient memory\nJOYSTICK", got == nullptr);
    return;
  }
  c.succeeded("joystick");
  EXPECT(got != nullptr, "joystick: no array");
  EXPECT(c.jvm.values(got) == std::vector<jint>(values, values + 7), "joystick: values differ");
}

void inport(Call& c) {
  const jint address = c.in.int32();
  const int32_t scripted = c.result("INPORT");
  const jshort got = Java_Quorlen_inport(c.env(), nullptr, address);
  std::string failure;
  if (address < 0 || address > 65535) {
    failure = range("argument must be 0..65535", "INPORT", address);
  } else {
    failure = c.frame({"INPORT"});
  }
  if (!failure.empty()) {
    c.failed("inport", failure, got == kFailed);
    c.ran("inport", "INPORT", 0);
    return;
  }
  c.succeeded("inport");
  c.ran("inport", "INPORT", 1);
  EXPECT(c.arg("INPORT", 0) == address, "inport: INPORT got %" PRId64, c.arg("INPORT", 0));
  EXPECT(got == byte8(scripted), "inport: %d for %" PRId32, got, scripted);
}

void outport(Call& c) {
  const jint address = c.in.int32();
  const jshort value = static_cast<jshort>(c.in.int32());
  c.result("OUTPORT");
  Java_Quorlen_outport(c.env(), nullptr, address, value);
  std::string failure;
  if (address < 0 || address > 65535) {
    failure = range("argument must be 0..65535", "OUTPORT", address);
  } else if (value < 0 || value > 255) {
    failure = range("argument must be 0..255", "OUTPORT", value);
  } else {
    failure = c.frame({"OUTPORT"});
  }
  if (!failure.empty()) {
    c.failed("outport", failure, true);
    c.ran("outport", "OUTPORT", 0);
    return;
  }
  c.succeeded("outport");
  c.ran("outport", "OUTPORT", 1);
  EXPECT(c.arg("OUTPORT", 0) == address && c.arg("OUTPORT", 1) == value,
         "outport: OUTPORT got %" PRId64 ", %" PRId64, c.arg("OUTPORT", 0), c.arg("OUTPORT", 1));
}

void opencom(Call& c) {
  std::string line;
  const bool present = c.in.string(line);
  const int32_t scripted = c.result("OPENCOM");
  jstring s = present ? c.jvm.string(line) : nullptr;
  const jboolean got = Java_Quorlen_opencom(c.env(), nullptr, s);
  const std::string failure = c.frame({"OPENCOM"});
  if (!failure.empty()) {
    c.failed("opencom", failure, got == kFailed);
    c.ran("opencom", "OPENCOM", 0);
    for (const std::string& call : c.jvm.calls) {
      EXPECT(call != "GetStringUTFChars", "opencom: asked for the characters before OPENCOM was found");
    }
    return;
  }
  // OPENCOM is called only with the characters of a real string.
  if (!present) {
    c.failed("opencom", "argument must not be null\nOPENCOM", got == kFailed);
    c.ran("opencom", "OPENCOM", 0);
    return;
  }
  if (c.jvm.refuse_chars) {
    c.failed("opencom", "insufficient memory\nOPENCOM", got == kFailed);
    c.ran("opencom", "OPENCOM", 0);
    return;
  }
  c.succeeded("opencom");
  c.ran("opencom", "OPENCOM", 1);
  EXPECT(line == standin::opened(), "opencom: OPENCOM got other characters");
  EXPECT(got == low8(scripted), "opencom: %d for %" PRId32, got, scripted);
}

void sendbyte(Call& c) {
  const jshort value = static_cast<jshort>(c.in.int32());
  c.result("SENDBYTE");
  Java_Quorlen_sendbyte(c.env(), nullptr, value);
  const std::string failure = value < 0 || value > 255
                                  ? range("argument must be 0..255", "SENDBYTE", value)
                                  : c.frame({"SENDBYTE"});
  if (!failure.empty()) {
    c.failed("sendbyte", failure, true);
    c.ran("sendbyte", "SENDBYTE", 0);
    return;
  }
  c.succeeded("sendbyte");
  c.ran("sendbyte", "SENDBYTE", 1);
  EXPECT(c.arg("SENDBYTE", 0) == value, "sendbyte: SENDBYTE got %" PRId64, c.arg("SENDBYTE", 0));
}

// RTS, TXD, DTR: the flag byte becomes 0 or 1.
void line(Call& c, const char* procedure, jboolean (*native)(JNIEnv*, jclass, jboolean)) {
  const jboolean flag = c.in.byte();
  const int32_t scripted = c.result(procedure);
  const jboolean got = native(c.env(), nullptr, flag);
  const std::string failure = c.frame({procedure});
  if (!failure.empty()) {
    c.failed(procedure, failure, got == kFailed);
    c.ran(procedure, procedure, 0);
    return;
  }
  c.succeeded(procedure);
  c.ran(procedure, procedure, 1);
  EXPECT(c.arg(procedure, 0) == (flag != 0 ? 1 : 0), "%s: got %" PRId64 " for flag %d", procedure,
         c.arg(procedure, 0), flag);
  EXPECT(got == low8(scripted), "%s: %d for %" PRId32, procedure, got, scripted);
}

// DSR, CTS, RI, DCD: a 16-bit reading, its low 8 bits.
jboolean signal(int32_t r) { return low8(static_cast<uint16_t>(r)); }

void timeout(Call& c) {
  const jint value = c.in.int32();
  const int32_t scripted = c.result("TIMEOUT");
  const jint got = Java_Quorlen_timeout(c.env(), nullptr, value);
  const std::string failure = value < 1 || value > 65535
                                  ? range("argument must be 1..65535", "TIMEOUT", value)
                                  : c.frame({"TIMEOUT"});
  if (!failure.empty()) {
    c.failed("timeout", failure, got == kFailed);
    c.ran("timeout", "TIMEOUT", 0);
    return;
  }
  c.succeeded("timeout");
  c.ran("timeout", "TIMEOUT", 1);
  EXPECT(c.arg("TIMEOUT", 0) == value, "timeout: TIMEOUT got %" PRId64, c.arg("TIMEOUT", 0));
  EXPECT(got == scripted, "timeout: %d for %" PRId32, got, scripted);
}

// soundsetrate, soundsetbytes: the argument in, the whole result out.
void setter(Call& c, const char* method, const char* procedure,
            jint (*native)(JNIEnv*, jclass, jint)) {
  const jint value = c.in.int32();
  const int32_t scripted = c.result(procedure);
  const jint got = native(c.env(), nullptr, value);
  const std::string failure = c.frame({procedure});
  if (!failure.empty()) {
    c.failed(method, failure, got == kFailed);
    c.ran(method, procedure, 0);
    return;
  }
  c.succeeded(method);
  c.ran(method, procedure, 1);
  EXPECT(c.arg(procedure, 0) == value, "%s: got %" PRId64, method, c.arg(procedure, 0));
  EXPECT(got == scripted, "%s: %d for %" PRId32, method, got, scripted);
}

// The scratch buffer for `samples` samples of `width` bytes: its size, or -1 when no
// allocator gives it. It has room for 16-bit samples at any width (0 and 1 included), so a
// width that changes before the transfer stays inside it.
int64_t scratch(int64_t samples, int32_t width) {
  if (samples * width < 0) return -1;  // |samples| < 2^32, |width| <= 2^31: no wrap
  const int64_t each = width > 2 ? width : 2;
  const int64_t size = samples * each;
  return static_cast<uint64_t>(size) > kAllocatorLimit ? -1 : size;
}

void soundin(Call& c) {
  const jint count = c.in.int32();
  const int32_t width = c.width();
  std::vector<uint8_t> pattern(c.in.byte());
  for (uint8_t& b : pattern) b = c.in.byte();
  if (standin::present()) {
    standin::record(pattern.data(), static_cast<uint32_t>(pattern.size()));
  }
  jintArray got = Java_Quorlen_soundin(c.env(), nullptr, count);
  if (count <= 0) {
    c.failed("soundin", range("argument must be >0", "SOUNDIN", count), got == nullptr);
    c.ran("soundin", "SOUNDGETBYTES", 0);
    return;
  }
  std::string failure = c.frame({"SOUNDGETBYTES"});
  if (!failure.empty()) {
    c.failed("soundin", failure, got == nullptr);
    c.ran("soundin", "SOUNDGETBYTES", 0);
    return;
  }
  c.ran("soundin", "SOUNDGETBYTES", 1);
  const int64_t samples = static_cast<int64_t>(count) + 10;
  if (scratch(samples, width) < 0) {
    c.failed("soundin", "insufficient memory\nSOUNDIN", got == nullptr);
    c.ran("soundin", "SOUNDIN", 0);
    return;
  }
  failure = c.frame({"SOUNDIN"});
  if (!failure.empty()) {
    c.failed("soundin", failure, got == nullptr);
    EXPECT(c.jvm.arrays_made == 0, "soundin: made an array without SOUNDIN");
    return;
  }
  // The array is asked for before the recording: refused, SOUNDIN never runs.
  if (c.jvm.refuse_new_array || count > c.jvm.max_array) {
    c.failed("soundin", "insufficient memory\nSOUNDIN", got == nullptr);
    c.ran("soundin", "SOUNDIN", 0);
    return;
  }
  c.ran("soundin", "SOUNDIN", 1);
  EXPECT(c.arg("SOUNDIN", 1) == samples, "soundin: SOUNDIN told %" PRId64 " samples",
         c.arg("SOUNDIN", 1));
  if (c.jvm.refuse_elements) {
    c.failed("soundin", "insufficient memory\nSOUNDIN", got == nullptr);
    return;
  }
  c.succeeded("soundin");
  EXPECT(got != nullptr, "soundin: no array");
  const std::vector<jint> values = c.jvm.values(got);
  EXPECT(values.size() == static_cast<size_t>(count), "soundin: %zu elements", values.size());
  // What SOUNDIN wrote: samples x width bytes; bytes it did not write read as zero.
  const int64_t written = samples * width;
  auto recorded = [&](int64_t k) -> uint8_t {
    if (k >= written) return 0;
    return pattern.empty() ? static_cast<uint8_t>(k & 0xFF)
                           : pattern[static_cast<size_t>(k) % pattern.size()];
  };
  for (jint i = 0; i < count; ++i) {
    jint expected;
    if (width == 1) {
      expected = recorded(10 + i);
    } else {
      const int64_t at = 20 + 2 * static_cast<int64_t>(i);
      expected = static_cast<int16_t>(recorded(at) | recorded(at + 1) << 8);
    }
    EXPECT(values[static_cast<size_t>(i)] == expected, "soundin: element %d is %d, expected %d",
           i, values[static_cast<size_t>(i)], expected);
  }
}

void soundout(Call& c) {
  std::vector<jint> samples;
  const bool present = c.in.array(samples);
  const int32_t width = c.width();
  jintArray array = present ? c.jvm.array(samples) : nullptr;
  Java_Quorlen_soundout(c.env(), nullptr, array);
  if (!present) {
    // JNI leaves the length of a null array undefined: rejected before anything else.
    c.failed("soundout", "argument must not be null\nSOUNDOUT", true);
    c.ran("soundout", "SOUNDGETBYTES", 0);
    return;
  }
  std::string failure = c.frame({"SOUNDGETBYTES"});
  if (!failure.empty()) {
    c.failed("soundout", failure, true);
    c.ran("soundout", "SOUNDGETBYTES", 0);
    return;
  }
  c.ran("soundout", "SOUNDGETBYTES", 1);
  const int64_t n = static_cast<int64_t>(samples.size());
  if (scratch(n, width) < 0) {
    c.failed("soundout", "insufficient memory\nSOUNDOUT", true);
    c.ran("soundout", "SOUNDOUT", 0);
    return;
  }
  failure = c.frame({"SOUNDOUT"});
  if (!failure.empty()) {
    c.failed("soundout", failure, true);
    return;
  }
  if (c.jvm.refuse_elements) {
    c.failed("soundout", "insufficient memory\nSOUNDOUT", true);
    c.ran("soundout", "SOUNDOUT", 0);
    return;
  }
  c.succeeded("soundout");
  c.ran("soundout", "SOUNDOUT", 1);
  EXPECT(c.arg("SOUNDOUT", 1) == n, "soundout: SOUNDOUT told %" PRId64 " samples",
         c.arg("SOUNDOUT", 1));
  EXPECT(c.jvm.values(array) == samples, "soundout: the Java array changed");
  // The stand-in keeps n x width bytes of what it was given.
  const int64_t given = width > 0 ? n * width : 0;
  std::vector<uint8_t> played(static_cast<size_t>(given));
  EXPECT(standin::played(played.data(), static_cast<uint32_t>(played.size())) == given,
         "soundout: SOUNDOUT was given another size");
  // The samples lie packed at the start of the buffer, 8 or 16 bits each; the rest of the
  // buffer, which the conversion does not write, is zero.
  const size_t each = width == 1 ? 1 : 2;
  for (size_t i = 0; i < samples.size() && width > 0; ++i) {
    if (width == 1) {
      EXPECT(played[i] == static_cast<uint8_t>(samples[i]), "soundout: byte %zu", i);
    } else {
      const uint16_t v = static_cast<uint16_t>(played[2 * i] | played[2 * i + 1] << 8);
      EXPECT(v == static_cast<uint16_t>(samples[i]), "soundout: sample %zu", i);
    }
  }
  for (size_t b = each * samples.size(); b < played.size(); ++b) {
    EXPECT(played[b] == 0, "soundout: byte %zu beyond the samples is %d", b, played[b]);
  }
}

void delay(Call& c) {
  const jint wait = c.in.int32();
  c.result("DELAY");
  Java_Quorlen_delay(c.env(), nullptr, wait);
  const std::string failure = wait < 0 || wait > 65535
                                  ? range("argument must be 0..65535", "DELAY", wait)
                                  : c.frame({"DELAY"});
  if (!failure.empty()) {
    c.failed("delay", failure, true);
    c.ran("delay", "DELAY", 0);
    return;
  }
  c.succeeded("delay");
  c.ran("delay", "DELAY", 1);
  EXPECT(c.arg("DELAY", 0) == wait, "delay: DELAY got %" PRId64, c.arg("DELAY", 0));
}

void delayus(Call& c) {
  const jlong wait = c.in.int64();
  c.result("DELAYUS");
  Java_Quorlen_delayus(c.env(), nullptr, wait);
  const std::string failure = wait < 0 || wait > 4294967295LL
                                  ? range("argument must be 0..4294967295", "DELAYUS", wait)
                                  : c.frame({"DELAYUS"});
  if (!failure.empty()) {
    c.failed("delayus", failure, true);
    c.ran("delayus", "DELAYUS", 0);
    return;
  }
  c.succeeded("delayus");
  c.ran("delayus", "DELAYUS", 1);
  EXPECT(c.arg("DELAYUS", 0) == wait, "delayus: DELAYUS got %" PRId64, c.arg("DELAYUS", 0));
}

void realtime(Call& c) {
  const jboolean flag = c.in.byte();
  c.result("REALTIME");
  Java_Quorlen_realtime(c.env(), nullptr, flag);
  const std::string failure = c.frame({"REALTIME"});
  if (!failure.empty()) {
    c.failed("realtime", failure, true);
    c.ran("realtime", "REALTIME", 0);
    return;
  }
  c.succeeded("realtime");
  c.ran("realtime", "REALTIME", 1);
  EXPECT(c.arg("REALTIME", 0) == flag, "realtime: REALTIME got %" PRId64, c.arg("REALTIME", 0));
}

struct Entry {
  const char* method;
  void (*run)(Call&);
};

#define LINE(name) [](Call& c) { line(c, #name, &Java_Quorlen_##name); }
#define SETTER(method, procedure) [](Call& c) { setter(c, #method, procedure, &Java_Quorlen_##method); }

// Every native of Quorlen.java, in its order: the first input byte picks one.
const Entry kNatives[] = {
    {"joybutton", READING(joybutton, "JOYBUTTON", whole)},
    {"joyx", READING(joyx, "JOYX", whole)},
    {"joyy", READING(joyy, "JOYY", whole)},
    {"joyz", READING(joyz, "JOYZ", whole)},
    {"joyr", READING(joyr, "JOYR", whole)},
    {"joyu", READING(joyu, "JOYU", whole)},
    {"joyv", READING(joyv, "JOYV", whole)},
    {"joystick", joystick},
    {"inport", inport},
    {"outport", outport},
    {"opencom", opencom},
    {"closecom", READING(closecom, "CLOSECOM", low8)},
    {"readbyte", READING(readbyte, "READBYTE", signed16)},
    {"sendbyte", sendbyte},
    {"RTS", LINE(RTS)},
    {"TXD", LINE(TXD)},
    {"DTR", LINE(DTR)},
    {"DSR", READING(DSR, "DSR", signal)},
    {"CTS", READING(CTS, "CTS", signal)},
    {"RI", READING(RI, "RI", signal)},
    {"DCD", READING(DCD, "DCD", signal)},
    {"timeout", timeout},
    {"soundis", READING(soundis, "SOUNDIS", low8)},
    {"soundcapin", ACTION(soundcapin, "SOUNDCAPIN")},
    {"soundcapout", ACTION(soundcapout, "SOUNDCAPOUT")},
    {"soundgetrate", READING(soundgetrate, "SOUNDGETRATE", low16)},
    {"soundsetrate", SETTER(soundsetrate, "SOUNDSETRATE")},
    {"soundgetbytes", READING(soundgetbytes, "SOUNDGETBYTES", low16)},
    {"soundsetbytes", SETTER(soundsetbytes, "SOUNDSETBYTES")},
    {"soundin", soundin},
    {"soundout", soundout},
    {"soundbusy", READING(soundbusy, "SOUNDBUSY", low8)},
    {"delay", delay},
    {"timeinit", ACTION(timeinit, "TIMEINIT")},
    {"timeread", READING(timeread, "TIMEREAD", unsigned32)},
    {"delayus", delayus},
    {"timeinitus", ACTION(timeinitus, "TIMEINITUS")},
    {"timereadus", READING(timereadus, "TIMEREADUS", unsigned32)},
    {"realtime", realtime},
};
constexpr size_t kCount = sizeof kNatives / sizeof kNatives[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string differences = everynative::differences(kNatives);
  if (!differences.empty()) {
    std::fprintf(stderr, "fuzz_natives: the table differs from Quorlen.java: %s\n", differences.c_str());
    std::abort();
  }
  if (!standin::present()) {
    std::fprintf(stderr, "fuzz_natives: %zu natives, port library absent\n", kCount);
  } else {
    static const char* const procedures[] = {
#define QUORLEN_PROCEDURE_NAME(NAME, RESULT, PARAMETERS) #NAME,
        QUORLEN_PORT_PROCEDURES(QUORLEN_PROCEDURE_NAME)
#undef QUORLEN_PROCEDURE_NAME
    };
    int missing = 0;
    for (const char* p : procedures) missing += !standin::has(p);
    std::fprintf(stderr, "fuzz_natives: %zu natives, port library present without %d of its %zu procedures\n",
                 kCount, missing, sizeof procedures / sizeof procedures[0]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const Entry& entry = kNatives[in.byte() % kCount];
  const uint8_t refusals = in.byte();
  FakeJvm jvm;
  jvm.max_array = kMaxArray;
  jvm.refuse_new_array = (refusals & 1) != 0;
  jvm.refuse_elements = (refusals & 2) != 0;
  jvm.refuse_chars = (refusals & 4) != 0;
  jvm.exception_class_missing = (refusals & 8) != 0;
  jvm.classic_class_missing = (refusals & 16) != 0;  // only the packaged class, as on a module path
  if (standin::present()) standin::reset();
  box.clear();
  boxes = 0;
  Call call(in, jvm);
  entry.run(call);
  return 0;
}

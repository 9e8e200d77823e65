/*
 * Answers JNI calls without a JVM, through a function table whose slots lead either to a FakeSlots
 * function or to a trap that records a violation. The table functions are static and ignore the
 * JNIEnv they get, so they reach their state through the thread's current fake, which the
 * constructor sets and the destructor puts back. A broken rule is noted in violations instead of
 * ending the test on the spot. Fakes on one thread must be destroyed in reverse order of
 * construction.
 */
#include "tests/native/fakejni.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

struct FakeClass : _jclass {};

FakeClass quorlen_exception;
FakeClass packaged_exception;
thread_local FakeJvm* current = nullptr;

void abort_with(const std::string& what) {
  std::fprintf(stderr, "fake JNI: %s\n", what.c_str());
  std::abort();
}

// Each slot gets its own instantiation, so the message can carry the index, counted from 0 with
// the reserved entries: GetVersion would be slot 4.
template <std::size_t I>
void trap() {
  const std::string what =
      "JNI function table slot " + std::to_string(I) + " is not one the library may use";
  if (current == nullptr) abort_with(what);
  current->violations.push_back(what);
}

template <std::size_t... I>
void fill(void** slots, std::index_sequence<I...>) {
  ((slots[I] = reinterpret_cast<void*>(&trap<I>)), ...);
}

}  // namespace

struct FakeSlots {
  static constexpr std::size_t kMessageRoom = 256;  // a message and its NUL fit this

  static FakeJvm& jvm() {
    if (current == nullptr) abort_with("a JNI call on a thread without a fake");
    return *current;
  }

  // Records the call; outside the allowed set it must not come while an exception is pending.
  static void enter(const char* name, bool allowed_when_pending = false) {
    jvm().calls.push_back(name);
    // The call is recorded but not stopped, so the function still runs and may replace the pending
    // class.
    if (!jvm().pending.empty() && !allowed_when_pending) {
      jvm().violations.push_back(std::string(name) + " called with " + jvm().pending +
                                 " pending");
    }
  }

  static jclass JNICALL FindClass(JNIEnv*, const char* name) {
    enter("FindClass");
    if (!jvm().exception_class_missing) {
      // With only classic_class_missing set, the plain name falls through to the error below while
      // the packaged name is still found.
      if (!jvm().classic_class_missing && std::strcmp(name, "QuorlenException") == 0) {
        return &quorlen_exception;
      }
      if (std::strcmp(name, "org/quorlen/QuorlenException") == 0) return &packaged_exception;
    }
    jvm().pending = "java/lang/NoClassDefFoundError";
    return nullptr;
  }
  static jint JNICALL ThrowNew(JNIEnv*, jclass type, const char* message) {
    enter("ThrowNew");
    if (type != &quorlen_exception && type != &packaged_exception) {
      jvm().violations.push_back("ThrowNew with a foreign class");
    }
    if (message == nullptr) {
      jvm().violations.push_back("ThrowNew with a null message");
      // A std::string can't be built from null, so an empty text takes its place for the push
      // below.
      message = "";
    } else if (strnlen(message, kMessageRoom) == kMessageRoom) {
      // strnlen stops at 256, so 255 bytes plus the NUL pass and 256 bytes are flagged.
      jvm().violations.push_back("ThrowNew with a message of 256 bytes or more, or no NUL");
    }
    jvm().thrown.push_back(message);
    jvm().pending = type == &packaged_exception ? "org/quorlen/QuorlenException" : "QuorlenException";
    return 0;
  }
  static jboolean JNICALL ExceptionCheck(JNIEnv*) {
    enter("ExceptionCheck", true);
    return jvm().pending.empty() ? JNI_FALSE : JNI_TRUE;
  }
  static void JNICALL ExceptionClear(JNIEnv*) {
    enter("ExceptionClear", true);
    jvm().pending.clear();
  }
  static jintArray JNICALL NewIntArray(JNIEnv*, jsize length) {
    enter("NewIntArray");
    // With the default max_array of 1048576, that length is still made and 1048577 is refused.
    if (jvm().refuse_new_array || length < 0 || length > jvm().max_array) {
      jvm().pending = "java/lang/OutOfMemoryError";
      return nullptr;
    }
    ++jvm().arrays_made;
    if (jvm().hollow_arrays) {
      // The requested length is dropped here, so GetArrayLength reports 0 for a hollow array.
      jintArray made = jvm().array({});
      static_cast<FakeArray*>(made)->hollow = true;
      return made;
    }
    return jvm().array(std::vector<jint>(static_cast<size_t>(length)));
  }
  static jsize JNICALL GetArrayLength(JNIEnv*, jarray array) {
    enter("GetArrayLength");
    if (array == nullptr) {
      jvm().violations.push_back("GetArrayLength on null");
      return 0;
    }
    return static_cast<jsize>(static_cast<FakeArray*>(array)->data.size());
  }
  static jint* JNICALL GetIntArrayElements(JNIEnv*, jintArray array, jboolean* is_copy) {
    enter("GetIntArrayElements");
    if (array == nullptr) {
      jvm().violations.push_back("GetIntArrayElements on null");
      return nullptr;
    }
    if (jvm().refuse_elements || static_cast<FakeArray*>(array)->hollow) return nullptr;
    auto& data = static_cast<FakeArray*>(array)->data;
    // Always a copy, so a missing release shows as lost values.
    jint* copy = new jint[data.size() + 1];
    if (!data.empty()) std::memcpy(copy, data.data(), data.size() * sizeof(jint));
    // Keyed by the copy, so borrowing one array twice gives two entries, each needing its own
    // release.
    jvm().elements_out[copy] = array;
    if (is_copy != nullptr) *is_copy = JNI_TRUE;
    return copy;
  }
  static void JNICALL ReleaseIntArrayElements(JNIEnv*, jintArray array, jint* elements,
                                              jint mode) {
    enter("ReleaseIntArrayElements", true);
    auto it = jvm().elements_out.find(elements);
    // A second release of the same pointer lands here too, since the first erased its entry;
    // nothing is freed then.
    if (it == jvm().elements_out.end() || it->second != array) {
      jvm().violations.push_back("ReleaseIntArrayElements of elements not borrowed from it");
      return;
    }
    auto& data = static_cast<FakeArray*>(array)->data;
    // Mode 0 copies back and frees, JNI_COMMIT copies back and keeps the buffer borrowed,
    // JNI_ABORT frees without copying.
    if (mode != JNI_ABORT && !data.empty()) {
      std::memcpy(data.data(), elements, data.size() * sizeof(jint));
    }
    if (mode != JNI_COMMIT) {
      jvm().elements_out.erase(it);
      delete[] elements;
    }
  }
  static const char* JNICALL GetStringUTFChars(JNIEnv*, jstring string, jboolean* is_copy) {
    enter("GetStringUTFChars");
    if (string == nullptr) {
      jvm().violations.push_back("GetStringUTFChars on null");
      return nullptr;
    }
    if (jvm().refuse_chars) {
      jvm().pending = "java/lang/OutOfMemoryError";
      return nullptr;
    }
    const std::string& utf = static_cast<FakeString*>(string)->utf;
    char* copy = new char[utf.size() + 1];
    std::memcpy(copy, utf.c_str(), utf.size() + 1);
    jvm().chars_out[copy] = string;
    if (is_copy != nullptr) *is_copy = JNI_TRUE;
    return copy;
  }
  static void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring string, const char* chars) {
    enter("ReleaseStringUTFChars", true);
    auto it = jvm().chars_out.find(chars);
    if (it == jvm().chars_out.end() || it->second != string) {
      jvm().violations.push_back("ReleaseStringUTFChars of characters not borrowed from it");
      return;
    }
    jvm().chars_out.erase(it);
    delete[] chars;
  }
};

FakeJvm::FakeJvm() {
  constexpr std::size_t slots = sizeof(JNINativeInterface_) / sizeof(void*);
  // Traps go in first, over the whole table, and the assignments below then replace the permitted
  // slots. In the other order the traps would wipe them out.
  fill(reinterpret_cast<void**>(&table_), std::make_index_sequence<slots>{});
  table_.FindClass = &FakeSlots::FindClass;
  table_.ThrowNew = &FakeSlots::ThrowNew;
  table_.ExceptionCheck = &FakeSlots::ExceptionCheck;
  table_.ExceptionClear = &FakeSlots::ExceptionClear;
  table_.NewIntArray = &FakeSlots::NewIntArray;
  table_.GetArrayLength = &FakeSlots::GetArrayLength;
  table_.GetIntArrayElements = &FakeSlots::GetIntArrayElements;
  table_.ReleaseIntArrayElements = &FakeSlots::ReleaseIntArrayElements;
  table_.GetStringUTFChars = &FakeSlots::GetStringUTFChars;
  table_.ReleaseStringUTFChars = &FakeSlots::ReleaseStringUTFChars;
  env_.functions = &table_;
  previous_ = current;
  current = this;
}

// Set by constant initialisation, so it is in place before a dynamic initialiser elsewhere assigns
// another handler.
void (*FakeJvm::complain)(const std::string& what) = &abort_with;

FakeJvm::~FakeJvm() {
  if (outstanding() != 0) {
    complain(std::to_string(outstanding()) + " borrowed JNI buffers never released");
  }
  if (!violations.empty()) complain(violations.front());
  // Reached when complain returns, as a handler that only notes a failure does; buffers still
  // borrowed are freed here.
  for (auto& borrowed : elements_out) delete[] borrowed.first;
  for (auto& borrowed : chars_out) delete[] borrowed.first;
  elements_out.clear();
  chars_out.clear();
  current = previous_;
}

jintArray FakeJvm::array(const std::vector<jint>& values) {
  auto a = std::make_unique<FakeArray>();
  a->data = values;
  // Taken before the move empties a. The object itself stays put when arrays_ grows, so the handle
  // is valid as long as this fake lives.
  jintArray handle = a.get();
  arrays_.push_back(std::move(a));
  return handle;
}

// Reads the array directly and not through the table, so it adds nothing to calls; the handle must
// not be null.
std::vector<jint> FakeJvm::values(jintArray array) const {
  return static_cast<const FakeArray*>(array)->data;
}

jstring FakeJvm::string(const std::string& utf) {
  auto s = std::make_unique<FakeString>();
  s->utf = utf;
  jstring handle = s.get();
  strings_.push_back(std::move(s));
  return handle;
}

int FakeJvm::outstanding() const {
  return static_cast<int>(elements_out.size() + chars_out.size());
}

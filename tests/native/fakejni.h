// A fake JNIEnv for what a real JVM won't do on demand: refuse an array, elements or
// characters, lack the exception class. Only the slots the library uses are filled; every
// other slot records a violation. It also checks the JNI rules the library must keep: no call
// but Release* and Exception* while an exception is pending, every Get matched by one
// Release with the same pointer, every message NUL-terminated within the 256-byte buffer.
// Each thread has its own current fake, so threads may each run their own.
#pragma once

#include <jni.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct FakeArray : _jintArray {
  std::vector<jint> data;
  bool hollow = false;  // made without storage: its elements are always refused
};
struct FakeString : _jstring {
  std::string utf;
};

class FakeJvm {
 public:
  FakeJvm();
  ~FakeJvm();
  FakeJvm(const FakeJvm&) = delete;
  FakeJvm& operator=(const FakeJvm&) = delete;

  JNIEnv* env() { return &env_; }

  // Refusals, each as a real JVM would: NewIntArray and GetStringUTFChars leave an
  // OutOfMemoryError pending; GetIntArrayElements just yields null.
  bool refuse_new_array = false;
  bool refuse_elements = false;
  bool refuse_chars = false;
  bool exception_class_missing = false;  // both exception classes
  bool classic_class_missing = false;    // only QuorlenException: a module path's classes
  // The largest array NewIntArray makes; a longer one is refused as by a full heap.
  jsize max_array = 1 << 20;
  // NewIntArray makes arrays without storage, for lengths no test could hold; their
  // elements are refused as by refuse_elements.
  bool hollow_arrays = false;

  jintArray array(const std::vector<jint>& values);  // a Java int[] the test owns
  std::vector<jint> values(jintArray array) const;   // what Java would see in it
  jstring string(const std::string& utf);            // a Java string the test owns

  // What happened.
  std::vector<std::string> thrown;     // QuorlenException messages, in order
  std::string pending;                 // class of the pending exception, "" when none
                                       // (the packaged one as org/quorlen/QuorlenException)
  std::vector<std::string> calls;      // names of the JNI functions called, in order
  std::vector<std::string> violations; // rules broken, with the function named
  int outstanding() const;             // elements and characters not yet released
  int arrays_made = 0;

  // Told of what can only be seen when a fake goes away (buffers never released); the
  // native tests make it a test failure, other users abort.
  static void (*complain)(const std::string& what);

 private:
  JNINativeInterface_ table_;
  JNIEnv env_;
  FakeJvm* previous_;  // fakes nest: the newest one on this thread serves the calls
  std::map<const jint*, jobject> elements_out;
  std::map<const char*, jobject> chars_out;
  std::vector<std::unique_ptr<FakeArray>> arrays_;
  std::vector<std::unique_ptr<FakeString>> strings_;
  friend struct FakeSlots;
};

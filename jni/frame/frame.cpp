#include "jni/frame/frame.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "jni/frame/search.h"
#include "jni/platform/debug.h"

namespace frame {

std::atomic<platform::Library> porthandle{nullptr};

namespace {

// What JNI_OnLoad read of the JVM's properties: quorlen.port and java.library.path.
std::atomic<const char*> namedproperty{nullptr};
std::atomic<const char*> librarypath{nullptr};
std::atomic<const char*> settings{nullptr};

// The property names the port library, else QUORLEN_PORT does.
Search search() noexcept {
  Search s;
  s.named = namedproperty.load(std::memory_order_acquire);
  if (s.named == nullptr) s.named = std::getenv("QUORLEN_PORT");
  s.librarypath = librarypath.load(std::memory_order_acquire);
  return s;
}

// Hands the quorlen.* settings to a port library of ours, before any procedure of it runs;
// another port library takes none, which QUORLEN_DEBUG says.
void handover(platform::Library handle) noexcept {
  const char* block = settings.load(std::memory_order_acquire);
  if (block == nullptr) return;
  auto take = reinterpret_cast<QuorlenSettingsProcedure>(platform::find(handle, QUORLEN_SETTINGS_PROCEDURE));
  if (take != nullptr) {
    take(block);
  } else if (platform::debugging()) {
    std::fprintf(stderr, "quorlen: the port library takes no settings: the quorlen.* properties "
                 "other than quorlen.port are not used\n");
  }
}

platform::Library bind() noexcept {
  platform::Library handle = porthandle.load(std::memory_order_acquire);
  if (handle == nullptr) {
    handle = loadlibrary("port", search());
    if (handle != nullptr) handover(handle);
    // A failed load stores nothing: another thread may have bound the library meanwhile,
    // and a bound handle is never cleared.
    if (handle != nullptr) porthandle.store(handle, std::memory_order_release);
  }
  return handle;
}

}  // namespace

void remember(const char* named, const char* path, const char* block) noexcept {
  namedproperty.store(named, std::memory_order_release);
  librarypath.store(path, std::memory_order_release);
  settings.store(block, std::memory_order_release);
}

void Call::rejected(jlong value, const Range& range, const char* name) noexcept {
  std::snprintf(message_, sizeof message_, "%s\n%s:%" PRId64, range.rule, name,
                static_cast<int64_t>(value));
}

void* Call::lookup(const char* name, std::uint32_t hash) noexcept {
  platform::Library library = bind();
  if (library == nullptr) {
    setmessage("unable to load PORT.DLL");
    return nullptr;
  }
  void* procedure = platform::find(library, name, hash);
  if (procedure == nullptr) {
    std::snprintf(message_, sizeof message_, "unable to find function %s in PORT.DLL", name);
  }
  return procedure;
}

void Call::nomemory(const char* name) noexcept {
  std::snprintf(message_, sizeof message_, "insufficient memory\n%s", name);
}

void Call::nullargument(const char* name) noexcept {
  std::snprintf(message_, sizeof message_, "argument must not be null\n%s", name);
}

void Call::setmessage(const char* message) noexcept {
  std::snprintf(message_, sizeof message_, "%s", message);
}

jint reportfailure(JNIEnv* env, const char* message) noexcept {
  char text[1024] = {};
  // JNI forbids FindClass and ThrowNew while an exception is pending.
  if (env->ExceptionCheck()) env->ExceptionClear();
  // The classic class first: it extends the packaged one, so code of either kind catches
  // what it throws. Without it (a module path holds only the packaged classes), the packaged
  // class.
  jclass type = env->FindClass("QuorlenException");
  if (type == nullptr) {
    env->ExceptionClear();
    type = env->FindClass("org/quorlen/QuorlenException");
    if (type == nullptr) {
      env->ExceptionClear();
      // Again, so that the classic class's NoClassDefFoundError is the one left pending.
      env->FindClass("QuorlenException");
    }
  }
  if (type != nullptr) {
    env->ThrowNew(type, message);
    return 1;
  }
  // The failed lookup's NoClassDefFoundError stays pending for the Java caller.
  std::snprintf(text, sizeof text, "QuorlenException.class not found.\nMessage: %s", message);
  platform::messagebox("Error", text);
  return 1;
}

}  // namespace frame

// The Windows backend: its families' tables, and the words of the system: error texts, the usual fix for
// each failure, every reason to the debugger too (OutputDebugStringW, where a program
// without a console still shows it; QUORLEN_QUIET silences standard error only), and pinning
// the library for the threads of its own (a thread's end needs the loader lock, so the
// library's end cannot wait for them).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "portlibs/front/reasons.h"
#include "portlibs/net/netline.h"
#include "portlibs/windows/backend.h"

namespace windowsbackend {
namespace {

void todebugger(const char* line) {
  wchar_t wide[front::kLongestReason + 8];
  const int n = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, front::kLongestReason + 1);
  if (n <= 0) return;
  // n counts the NUL; the newline takes its place.
  wide[n - 1] = L'\n';
  wide[n] = L'\0';
  OutputDebugStringW(wide);
}

const bool kSinkSet = (front::setreasonsink(todebugger), true);

void textof(long code, char* text, size_t size) {
  errortext(static_cast<DWORD>(code), text, size);
}

void hintof(front::Family family, const char* device, const Outcome& o, char* text, size_t size) {
  text[0] = '\0';
  if (family == front::Family::serial && net::named(device)) {
    net::hint(o, text, size);
  } else if (family == front::Family::serial) {
    if (o.code == ERROR_FILE_NOT_FOUND || o.code == ERROR_PATH_NOT_FOUND) {
      std::snprintf(text, size, "no such port (quorlen probe lists the ports)");
    } else if (o.code == ERROR_ACCESS_DENIED || o.code == ERROR_SHARING_VIOLATION) {
      std::snprintf(text, size, "another program holds the port; close it");
    }
  } else if (family == front::Family::joystick) {
    std::snprintf(text, size, "plug one in and check it under Game Controllers");
  }
}

void pin() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&pin), &self);
}

constexpr front::SystemHooks kSystem = front::complete(front::SystemHooks{textof, hintof, pin});

}  // namespace

const char* errortext(DWORD error, char* text, size_t size) noexcept {
  if (size == 0) return text;
  wchar_t wide[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), wide, 256, nullptr);
  while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' ||
                   wide[n - 1] == L'.')) {
    --n;
  }
  const int bytes = n == 0 ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), text,
                                                 static_cast<int>(size - 1), nullptr, nullptr);
  if (bytes <= 0) {
    std::snprintf(text, size, "error %lu", static_cast<unsigned long>(error));
  } else {
    text[bytes] = '\0';
  }
  return text;
}

const char* step(const char* format, ...) noexcept {
  thread_local char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace windowsbackend

namespace front {
extern const Backend kBackend = {"windows", &windowsbackend::kSerial, &net::kNetworkSerial,
                                 &windowsbackend::kJoystick, &windowsbackend::kIoPorts, &windowsbackend::kTiming,
                                 &windowsbackend::kSound, &windowsbackend::kSystem};
}  // namespace front

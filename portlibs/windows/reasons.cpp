// Every reason also goes to the debugger (OutputDebugStringW), where a program without a
// console still shows it; QUORLEN_QUIET silences standard error only.
#include <cstdio>

#include "portlibs/windows/hardware.h"

namespace {

void todebugger(const char* line) {
  wchar_t wide[portcommon::kLongestReason + 8];
  const int n = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, portcommon::kLongestReason + 1);
  if (n <= 0) return;
  // n counts the NUL; the newline takes its place.
  wide[n - 1] = L'\n';
  wide[n] = L'\0';
  OutputDebugStringW(wide);
}

const bool kSinkSet = (portcommon::setreasonsink(todebugger), true);

}  // namespace

namespace winport {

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

}  // namespace winport

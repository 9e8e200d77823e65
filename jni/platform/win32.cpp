// Win32: "port" is port.dll. Loaded from our own DLL's folder by full path first, then from
// the application folder and System32 only: a bare LoadLibraryA would also search the
// working folder and PATH, where anyone who can drop a file could take over the process.
// The process's DLL search settings belong to the JVM and are never changed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "jni/platform/platform.h"

#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

namespace platform {

namespace {

// QUORLEN_DEBUG=1, read once: a failed load writes the loader's reason to standard error.
const bool debugging = [] {
  const char* value = std::getenv("QUORLEN_DEBUG");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}();

// The reason `error` for the failed load of `file`, when debugging.
void say(const char* file, DWORD error) {
  if (!debugging) return;
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof text, nullptr);
  // The system's text ends in a line break of its own.
  for (size_t n = std::strlen(text); n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r');) {
    text[--n] = '\0';
  }
  std::fprintf(stderr, "quorlen: %s: error %lu: %s\n", file, static_cast<unsigned long>(error),
               text);
  std::fflush(stderr);
}

Library said(const char* file, Library library) {
  if (library == nullptr) say(file, GetLastError());
  return library;
}

// say() for a file given by its wide path, when the file exists. Its buffer lies on the stack
// only while a failure is being told.
__attribute__((noinline)) void saypresent(const wchar_t* path, DWORD error) {
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
  char file[3 * 4096];
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, file, sizeof file, nullptr, nullptr) > 0) {
    say(file, error);
  }
}

// <folder of our DLL>\<name>.dll by its full path. Wide characters throughout: a folder
// name that the ANSI code page cannot spell would make the ANSI path useless.
Library loadbeside(const char* name) noexcept {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&loadbeside), &self)) {
    return nullptr;
  }
  constexpr DWORD kRoom = 4096;
  wchar_t path[kRoom];
  const DWORD length = GetModuleFileNameW(self, path, kRoom);
  if (length == 0 || length >= kRoom) return nullptr;
  wchar_t* end = std::wcsrchr(path, L'\\');
  if (end == nullptr) return nullptr;
  ++end;
  // name is ASCII ("port"); append name and ".dll", leaving room for the terminator.
  for (const char* c : {name, ".dll"}) {
    for (; *c != '\0'; ++c) {
      if (end == path + kRoom - 1) return nullptr;
      *end++ = static_cast<unsigned char>(*c);
    }
  }
  *end = L'\0';
  HMODULE library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // A file there that does not load (the other bitness, a DLL it needs missing) is what the
  // user must hear about, not the search's "not found" that follows.
  if (library == nullptr && debugging) saypresent(path, GetLastError());
  return library;
}

}  // namespace

Library load(const char* name) noexcept {
  if (Library beside = loadbeside(name)) return beside;
  char file[128];
  const int n = std::snprintf(file, sizeof file, "%s.dll", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof file) return nullptr;
  if (Library safe = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return safe;
  // Windows without the safe search flags (Windows 7 before KB2533623) refuses them with
  // ERROR_INVALID_PARAMETER; only there does the classic search remain.
  if (GetLastError() == ERROR_INVALID_PARAMETER) return said(file, LoadLibraryA(file));
  return said(file, nullptr);
}

void* find(Library library, const char* name, std::uint32_t) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// The box for the user; the same line on standard error for a console or a log, as the
// POSIX layer writes it.
void messagebox(const char* title, const char* text) noexcept {
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
  MessageBoxA(nullptr, text, title, MB_OK);
}

}  // namespace platform

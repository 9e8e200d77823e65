// Win32: "port" is port.dll. Loaded from our own DLL's folder by full path first, then from
// the application folder and System32 only: a bare LoadLibraryA would also search the
// working folder and PATH, where anyone who can drop a file could take over the process.
// The process's DLL search settings belong to the JVM and are never changed.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform.h"

#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

namespace platform {

namespace {

Library loadbeside(const char* name) noexcept {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&loadbeside), &self)) {
    return nullptr;
  }
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return nullptr;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return nullptr;
  const size_t room = sizeof path - static_cast<size_t>(slash + 1 - path);
  const int n = std::snprintf(slash + 1, room, "%s.dll", name);
  if (n < 0 || static_cast<size_t>(n) >= room) return nullptr;
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
  if (GetLastError() == ERROR_INVALID_PARAMETER) return LoadLibraryA(file);
  return nullptr;
}

void* find(Library library, const char* name, std::uint32_t) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void messagebox(const char* title, const char* text) noexcept {
  MessageBoxA(nullptr, text, title, MB_OK);
}

}  // namespace platform

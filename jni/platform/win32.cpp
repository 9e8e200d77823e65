// Win32: "port" is port.dll, every file loaded by its full path; the loader's own search is
// the application folder and System32 only (a bare LoadLibraryA would also search the
// working folder and PATH, where anyone who can drop a file could take over the process).
// The process's DLL search settings belong to the JVM and are never changed. Paths come and
// go as UTF-8 and are wide inside: a folder name that the ANSI code page cannot spell would
// make an ANSI path useless.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "jni/platform/debug.h"
#include "jni/platform/platform.h"

#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

namespace platform {

namespace {

// The reason `error` for the failed load of `file`, when debugging.
void tellloaderror(const char* file, DWORD error) {
  if (!debugging()) return;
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

constexpr DWORD kRoom = 4096;  // wide characters of a path

// A UTF-8 text as a wide path; false when too long.
bool wide(const char* text, size_t length, wchar_t (&path)[kRoom]) noexcept {
  if (length >= kRoom) return false;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), path, kRoom - 1);
  if (n <= 0 && length > 0) return false;
  path[n] = L'\0';
  return true;
}

// A wide path as UTF-8; false when too long.
bool narrow(const wchar_t* path, Path* text) noexcept {
  return WideCharToMultiByte(CP_UTF8, 0, path, -1, text->text, sizeof text->text, nullptr,
                             nullptr) > 0;
}

// Our own DLL's full path in `path`; *folder points past its last '\\'.
bool ourpath(wchar_t (&path)[kRoom], wchar_t** folder) noexcept {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ourpath), &self)) {
    return false;
  }
  const DWORD length = GetModuleFileNameW(self, path, kRoom);
  if (length == 0 || length >= kRoom) return false;
  wchar_t* end = std::wcsrchr(path, L'\\');
  if (end == nullptr) return false;
  *folder = end + 1;
  return true;
}

// Appends `tail` at `end` within `path`; false when it does not fit.
bool append(wchar_t (&path)[kRoom], wchar_t** end, const wchar_t* tail) noexcept {
  for (; *tail != L'\0'; ++tail) {
    if (*end >= path + kRoom - 1) return false;
    *(*end)++ = *tail;
  }
  **end = L'\0';
  return true;
}

// <folder of our DLL>\<file>.
bool beside(const wchar_t* file, wchar_t (&path)[kRoom]) noexcept {
  wchar_t* end = nullptr;
  return ourpath(path, &end) && append(path, &end, file);
}

// The library of `kind` bundled beside our folder F: F\..\<kind>\<F's own name>\<file>.
bool bundled(const wchar_t* kind, const wchar_t* file, wchar_t (&path)[kRoom]) noexcept {
  wchar_t* end = nullptr;
  if (!ourpath(path, &end)) return false;
  *(end - 1) = L'\0';  // the '\' before our file name
  wchar_t* parent = std::wcsrchr(path, L'\\');
  if (parent == nullptr) return false;
  wchar_t own[kRoom];
  std::wcscpy(own, parent + 1);
  end = parent + 1;
  *end = L'\0';
  return append(path, &end, kind) && append(path, &end, L"\\") && append(path, &end, own) &&
         append(path, &end, L"\\") && append(path, &end, file);
}

}  // namespace

const char kListSeparator = ';';

bool libraryfile(const char* name, Path* file) noexcept {
  const int n = std::snprintf(file->text, sizeof file->text, "%s.dll", name);
  return n > 0 && static_cast<size_t>(n) < sizeof file->text;
}

// A drive letter's root or a UNC name.
bool absolute(const char* path, size_t length) noexcept {
  return (length > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         (length > 2 && path[0] == '\\' && path[1] == '\\');
}

bool isfolder(const char* path) noexcept {
  wchar_t name[kRoom];
  if (!wide(path, std::strlen(path), name)) return false;
  const DWORD attributes = GetFileAttributesW(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool join(const char* folder, size_t length, const char* file, Path* path) noexcept {
  const int n = std::snprintf(path->text, sizeof path->text, "%.*s\\%s",
                              static_cast<int>(length), folder, file);
  return n > 0 && static_cast<size_t>(n) < sizeof path->text;
}

// The full path, so the loader searches nowhere (a bare name means the working folder's file).
bool asnamed(const char* named, Path* path) noexcept {
  wchar_t name[kRoom];
  wchar_t full[kRoom];
  if (!wide(named, std::strlen(named), name)) return false;
  const DWORD n = GetFullPathNameW(name, kRoom, full, nullptr);
  return n > 0 && n < kRoom && narrow(full, path);
}

bool placed(Place place, const char* file, Path* path) noexcept {
  wchar_t name[kRoom];
  wchar_t full[kRoom];
  if (!wide(file, std::strlen(file), name)) return false;
  bool found = false;
  switch (place) {
    case Place::beside: found = beside(name, full); break;
    case Place::hardware: found = bundled(L"port", name, full); break;
    case Place::virtualport: found = bundled(L"virtual-port", name, full); break;
    case Place::remoteport: found = bundled(L"remote-port", name, full); break;
  }
  return found && narrow(full, path);
}

// LoadLibraryExW of a full path; a file there that does not load (the other bitness, a DLL
// it needs missing) is what the user must hear about.
Library open(const char* path, const char* where, Looked* looked) noexcept {
  wchar_t name[kRoom];
  if (!wide(path, std::strlen(path), name)) {
    looked->add(where, path);
    return nullptr;
  }
  HMODULE library = LoadLibraryExW(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    const DWORD error = GetLastError();
    if (debugging() && GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES) {
      tellloaderror(path, error);
    }
    looked->add(where, path);
  }
  return library;
}

Library opensearched(const char* file, Looked* looked) noexcept {
  Library found = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // Windows without the safe search flags (Windows 7 before KB2533623) refuses them with
  // ERROR_INVALID_PARAMETER; only there does the classic search remain.
  if (found == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) found = LoadLibraryA(file);
  if (found != nullptr) return found;
  tellloaderror(file, GetLastError());
  looked->add("the application's folder and System32", "");
  return nullptr;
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

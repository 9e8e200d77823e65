// Win32: "port" is port.dll: the one the user names, else from our own DLL's folder by full
// path, from java.library.path's folders, then from the application folder and System32
// only (a bare LoadLibraryA would also search the working folder and PATH, where anyone who
// can drop a file could take over the process), and last the hardware one bundled with us.
// The process's DLL search settings belong to the JVM and are never changed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>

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

// tellloaderror() for a file given by its wide path, when the file exists. Its buffer lies on the stack
// only while a failure is being told.
__attribute__((noinline)) void saypresent(const wchar_t* path, DWORD error) {
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
  char file[3 * 4096];
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, file, sizeof file, nullptr, nullptr) > 0) {
    tellloaderror(file, error);
  }
}

constexpr DWORD kRoom = 4096;  // wide characters of a path

// A wide path for Looked: in UTF-8.
void add(Looked* looked, const char* where, const wchar_t* path) noexcept {
  if (!debugging()) return;
  char file[3 * kRoom] = "";
  if (path != nullptr) WideCharToMultiByte(CP_UTF8, 0, path, -1, file, sizeof file, nullptr, nullptr);
  looked->add(where, file);
}

// LoadLibraryExW of a full path; a file there that does not load (the other bitness, a DLL
// it needs missing) is what the user must hear about.
Library openfile(const wchar_t* path, const char* where, Looked* looked) noexcept {
  HMODULE library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    if (debugging()) saypresent(path, GetLastError());
    add(looked, where, path);
  }
  return library;
}

// Appends the ASCII `tail` at `end` within `path`; false when it does not fit.
bool append(wchar_t* path, wchar_t** end, const char* tail) noexcept {
  for (; *tail != '\0'; ++tail) {
    if (*end >= path + kRoom - 1) return false;
    *(*end)++ = static_cast<unsigned char>(*tail);
  }
  **end = L'\0';
  return true;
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

// <folder of our DLL>\<name>.dll. Wide characters throughout: a folder name that the ANSI
// code page cannot spell would make the ANSI path useless.
bool beside(wchar_t (&path)[kRoom], const char* name) noexcept {
  wchar_t* end = nullptr;
  return ourpath(path, &end) && append(path, &end, name) && append(path, &end, ".dll");
}

// The library of `kind` bundled beside our folder F: F\..\<kind>\<F's own name>\<name>.dll.
bool bundled(wchar_t (&path)[kRoom], const char* kind, const char* name) noexcept {
  wchar_t* end = nullptr;
  if (!ourpath(path, &end)) return false;
  wchar_t* last = end - 1;  // the '\' before our file name
  *last = L'\0';
  wchar_t* parent = std::wcsrchr(path, L'\\');
  if (parent == nullptr) return false;
  wchar_t own[kRoom];
  std::wcscpy(own, parent + 1);
  end = parent + 1;
  *end = L'\0';
  if (!append(path, &end, kind) || !append(path, &end, "\\")) return false;
  for (const wchar_t* c = own; *c != L'\0'; ++c) {
    if (end >= path + kRoom - 1) return false;
    *end++ = *c;
  }
  *end = L'\0';
  return append(path, &end, "\\") && append(path, &end, name) && append(path, &end, ".dll");
}

// A UTF-8 text (a property's, or the environment's) as a wide path; false when too long.
bool wide(const char* text, size_t length, wchar_t (&path)[kRoom]) noexcept {
  if (length >= kRoom) return false;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), path, kRoom - 1);
  if (n <= 0 && length > 0) return false;
  path[n] = L'\0';
  return true;
}

// The library the user named: "none", "virtual", "hardware", a folder or a file.
Library loadnamed(const char* named, const char* name, Looked* looked) noexcept {
  wchar_t path[kRoom];
  if (std::strcmp(named, "none") == 0) {
    looked->add("none, as named", "");
    return nullptr;
  }
  if (std::strcmp(named, "virtual") == 0 || std::strcmp(named, "hardware") == 0) {
    if (!bundled(path, named[0] == 'v' ? "virtual-port" : "port", name)) return nullptr;
    return openfile(path, named, looked);
  }
  if (!wide(named, std::strlen(named), path)) return nullptr;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    wchar_t* end = path + std::wcslen(path);
    if (!append(path, &end, "\\") || !append(path, &end, name) || !append(path, &end, ".dll")) {
      return nullptr;
    }
  }
  // A full path, so the loader searches nowhere (a bare name means the working folder's file).
  wchar_t full[kRoom];
  const DWORD n = GetFullPathNameW(path, kRoom, full, nullptr);
  if (n == 0 || n >= kRoom) return nullptr;
  return openfile(full, "named", looked);
}

}  // namespace

Library load(const char* name, const Search& search) noexcept {
  Looked looked;
  wchar_t path[kRoom];
  if (search.named != nullptr && search.named[0] != '\0') {
    Library named = loadnamed(search.named, name, &looked);
    if (named == nullptr) looked.tell();
    return named;
  }
  if (beside(path, name)) {
    if (Library ours = openfile(path, "beside Quorlen", &looked)) return ours;
  }
  // java.library.path's absolute folders (a drive letter or a UNC name).
  for (const char* p = search.librarypath; p != nullptr && *p != '\0';) {
    const char* end = std::strchr(p, ';');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    const bool absolute = (n > 2 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
                          (n > 2 && p[0] == '\\' && p[1] == '\\');
    if (absolute && wide(p, n, path)) {
      wchar_t* tail = path + std::wcslen(path);
      if (append(path, &tail, "\\") && append(path, &tail, name) && append(path, &tail, ".dll")) {
        if (Library onpath = openfile(path, "java.library.path", &looked)) return onpath;
      }
    }
    p = end != nullptr ? end + 1 : p + n;
  }
  char file[128];
  const int n = std::snprintf(file, sizeof file, "%s.dll", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof file) return nullptr;
  Library found = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // Windows without the safe search flags (Windows 7 before KB2533623) refuses them with
  // ERROR_INVALID_PARAMETER; only there does the classic search remain.
  if (found == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) found = LoadLibraryA(file);
  if (found != nullptr) return found;
  tellloaderror(file, GetLastError());
  looked.add("the application's folder and System32", "");
  if (bundled(path, "port", name)) {
    if (Library ours = openfile(path, "bundled", &looked)) return ours;
  }
  looked.tell();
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

// The test program's entry: the GoogleTest run, or, after "--child NAME", one scenario of
// scenarios.cpp in a fresh process (its exit code is the scenario's answer).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/windows/hardware/port.h"

namespace porttest {

int scenario(const char* name);  // scenarios.cpp

HMODULE library() {
  static HMODULE port = [] {
    const char* path = std::getenv("QUORLEN_PORT_DLL");
    HMODULE h = path != nullptr ? LoadLibraryA(path) : nullptr;
    if (h == nullptr) {
      std::fprintf(stderr, "cannot load QUORLEN_PORT_DLL=%s (error %lu)\n",
                   path != nullptr ? path : "(unset)", GetLastError());
      std::exit(3);
    }
    return h;
  }();
  return port;
}

Child run(const char* name, const char* environment, DWORD seconds) {
  Child child{~DWORD{0}, {}};
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readend = nullptr;
  HANDLE writeend = nullptr;
  if (!CreatePipe(&readend, &writeend, &inherit, 0)) return child;
  SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);

  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  char command[2 * MAX_PATH];
  std::snprintf(command, sizeof command, "\"%s\" --child %s", self, name);
  // The child's variables: this process's own, with `environment` (NAME=VALUE entries, one
  // a line) set for the call only.
  char variable[8][128] = {};
  char previous[8][1024] = {};
  bool had[8] = {};
  int set = 0;
  for (const char* entry = environment; entry != nullptr && *entry != '\0' && set < 8; ++set) {
    const char* equals = std::strchr(entry, '=');
    const char* end = std::strchr(entry, '\n');
    if (end == nullptr) end = entry + std::strlen(entry);
    std::snprintf(variable[set], sizeof variable[set], "%.*s", static_cast<int>(equals - entry), entry);
    had[set] = GetEnvironmentVariableA(variable[set], previous[set], sizeof previous[set]) > 0;
    const std::string value(equals + 1, end);
    SetEnvironmentVariableA(variable[set], value.c_str());
    entry = *end == '\n' ? end + 1 : end;
  }
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = writeend;
  start.hStdError = writeend;
  PROCESS_INFORMATION process = {};
  const BOOL started =
      CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
  for (int k = 0; k < set; ++k) SetEnvironmentVariableA(variable[k], had[k] ? previous[k] : nullptr);
  CloseHandle(writeend);
  if (started) {
    char chunk[512];
    DWORD got = 0;
    while (ReadFile(readend, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      child.errors.append(chunk, got);
    }
    if (WaitForSingleObject(process.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
    }
    GetExitCodeProcess(process.hProcess, &child.exitcode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readend);
  return child;
}

int lines(const std::string& text, const char* part) {
  int n = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(part) != std::string::npos) ++n;
    start = end + 1;
  }
  return n;
}

}  // namespace porttest

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return porttest::scenario(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Ends without the loader's shutdown. Wine ends a process's other threads asynchronously
  // while the DLLs' shutdown runs, so the sound library's thread, still inside WINMM with a
  // device open, can fault there after every test has passed (seen once under load, on
  // 64-bit Wine). The tests judge the procedures, not Wine's teardown.
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}

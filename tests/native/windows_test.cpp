// Windows only: where port.dll is found and where it is not, the exports of Quorlen.dll as
// the JVM calls them, and the stdcall procedures called back to back. The test program
// runs in a folder of its own per situation, with Quorlen.dll and port.dll beside it and a
// decoy port.dll in the working folder and on PATH (tests/windows.cmake).
#if defined(_WIN32)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/native/fixture.h"
#include "jni/frame/frame.h"
#include "jni/frame/search.h"
#include "Quorlen.h"

namespace {

// The folder of the test program, with a trailing backslash.
std::string programfolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

std::string modulefile(HMODULE module) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, n);
}

std::string fullpath(const char* file) {
  char path[MAX_PATH];
  const DWORD n = GetFullPathNameA(file, sizeof path, path, nullptr);
  return std::string(path, n);
}

// The decoy in the working folder, loaded by its full path; a loadable decoy proves that
// a search which looked there would have found it.
void expectloadabledecoy() {
  const std::string decoy = fullpath("port.dll");
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(decoy.c_str())) << decoy;
  HMODULE module = LoadLibraryExA(decoy.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(nullptr, module) << decoy;
  EXPECT_NE(nullptr, GetProcAddress(module, "decoy_marker"));
  FreeLibrary(module);
}

// The stack pointer, read where it is called: in a loop it must be the same on every pass
// unless a call left the stack unbalanced (a caller and callee that disagree on who pops
// the arguments).
#if defined(__i386__)
#define STACK_POINTER(sp) asm volatile("movl %%esp, %0" : "=r"(sp))
#elif defined(__x86_64__)
#define STACK_POINTER(sp) asm volatile("movq %%rsp, %0" : "=r"(sp))
#endif

template <class P>
typename P::type procedure(platform::Library library) {
  return reinterpret_cast<typename P::type>(platform::find(library, P::name));
}

constexpr int kRounds = 2000;

}  // namespace

// --- Where port.dll comes from ---

NATIVE_SUITE(Planting, Present);

TEST_F(Planting, ThePortLibraryBoundIsTheOneBesideOurModule) {
  expectloadabledecoy();
  standin::script("JOYX", 77);
  EXPECT_EQ(77, Java_Quorlen_joyx(env, nullptr));
  HMODULE bound = static_cast<HMODULE>(frame::porthandle.load());
  ASSERT_NE(nullptr, bound);
  EXPECT_EQ(programfolder() + "port.dll", modulefile(bound));
  EXPECT_EQ(nullptr, GetProcAddress(bound, "decoy_marker"));
}

TEST_F(Planting, QuorlenDllBindsThePortLibraryBesideIt) {
  expectloadabledecoy();
  HMODULE quorlen = LoadLibraryA((programfolder() + "Quorlen.dll").c_str());
  ASSERT_NE(nullptr, quorlen);
  // The JVM finds natives by their plain names and calls them as JNICALL.
  auto joyx = reinterpret_cast<jint(JNICALL*)(JNIEnv*, jclass)>(
      reinterpret_cast<void*>(GetProcAddress(quorlen, "Java_Quorlen_joyx")));
  ASSERT_NE(nullptr, joyx);
  for (int32_t value : {1234, -1, 0}) {
    standin::script("JOYX", value);
    EXPECT_EQ(value, joyx(env, nullptr));
  }
  EXPECT_TRUE(jvm.thrown.empty());
  FreeLibrary(quorlen);
}

// Quorlen.dll in a folder other than the program's, as in a JVM: it binds the port.dll
// beside itself, not the one in the program's folder (the application folder). One of the
// folders has a name that the ANSI code page cannot spell.
TEST_F(Planting, QuorlenDllInAnotherFolderBindsThePortLibraryBesideItself) {
  wchar_t program[MAX_PATH];
  std::wstring base(program, GetModuleFileNameW(nullptr, program, MAX_PATH));
  base.resize(base.find_last_of(L'\\') + 1);
  const wchar_t* const folders[] = {L"module", L"module-\u03a9\u0416\u6a21"};
  int expected = 99;
  for (const wchar_t* name : folders) {
    const std::wstring folder = base + name + L"\\";
    HMODULE port = LoadLibraryExW((folder + L"port.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(nullptr, port) << "folder " << std::wstring(name).size();
    auto script = reinterpret_cast<decltype(&standin_script)>(
        reinterpret_cast<void*>(GetProcAddress(port, "standin_script")));
    ASSERT_NE(nullptr, script);
    script("JOYX", ++expected);   // this folder's port.dll, loaded by its path
    standin::script("JOYX", 11);  // the program folder's port.dll

    HMODULE quorlen = LoadLibraryExW((folder + L"Quorlen.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(nullptr, quorlen);
    auto joyx = reinterpret_cast<jint(JNICALL*)(JNIEnv*, jclass)>(
        reinterpret_cast<void*>(GetProcAddress(quorlen, "Java_Quorlen_joyx")));
    ASSERT_NE(nullptr, joyx);
    EXPECT_EQ(expected, joyx(env, nullptr)) << "folder " << std::wstring(name).size();
    EXPECT_TRUE(jvm.thrown.empty());
    FreeLibrary(quorlen);
    FreeLibrary(port);
  }
}

NATIVE_SUITE(AbsentPlanting, Absent);

TEST_F(AbsentPlanting, NeitherTheWorkingFolderNorPathIsSearched) {
  expectloadabledecoy();
  char path[32768];
  const DWORD n = GetEnvironmentVariableA("PATH", path, sizeof path);
  ASSERT_NE(std::string::npos, std::string(path, n).find(fullpath("."))) << "the decoy's folder is on PATH";
  EXPECT_EQ(nullptr, frame::loadlibrary("port"));
  Java_Quorlen_joyx(env, nullptr);
  EXPECT_EQ(std::vector<std::string>{"unable to load PORT.DLL"}, jvm.thrown);
}

// Absent at first, like Late, in a folder of its own: Quorlen.dll binds on its own.
constexpr char kLateModule[] = "latemodule";
NATIVE_SUITE(LateDll, In<kLateModule>);

// Both the frame linked into the program and Quorlen.dll beside it: each tries again on
// the next call, and binds port.dll once it has been copied beside them.
TEST_F(LateDll, APortLibraryCopiedBesideUsMidRunIsBoundByTheNextCall) {
  const std::string port = programfolder() + "port.dll";
  DeleteFileA(port.c_str());
  HMODULE quorlen = LoadLibraryA((programfolder() + "Quorlen.dll").c_str());
  ASSERT_NE(nullptr, quorlen);
  auto joyx = reinterpret_cast<jint(JNICALL*)(JNIEnv*, jclass)>(
      reinterpret_cast<void*>(GetProcAddress(quorlen, "Java_Quorlen_joyx")));
  ASSERT_NE(nullptr, joyx);

  Java_Quorlen_joyx(env, nullptr);
  joyx(env, nullptr);
  EXPECT_EQ((std::vector<std::string>{"unable to load PORT.DLL", "unable to load PORT.DLL"}),
            jvm.thrown);
  EXPECT_EQ(nullptr, frame::porthandle.load());

  ASSERT_TRUE(CopyFileA((programfolder() + "spare\\port.dll").c_str(), port.c_str(), FALSE));
  jvm.thrown.clear();
  standin::script("JOYY", 42);
  EXPECT_EQ(42, Java_Quorlen_joyy(env, nullptr));
  EXPECT_EQ(port, modulefile(static_cast<HMODULE>(frame::porthandle.load())));
  standin::script("JOYX", 43);
  EXPECT_EQ(43, joyx(env, nullptr));
  EXPECT_TRUE(jvm.thrown.empty());
  FreeLibrary(quorlen);
}

// --- stdcall: callers and callees that disagree on who pops the arguments unbalance the
// stack on every call; many calls in a row with the stack pointer, results, arguments and
// the caller's own locals checked turn that into a failure, not a lucky pass. ---

NATIVE_SUITE(Convention, Present);

TEST_F(Convention, ProceduresWithOneTwoAndSevenParametersCalledBackToBack) {
  platform::Library library = frame::loadlibrary("port");
  ASSERT_NE(nullptr, library);
  auto inport = procedure<port::INPORT>(library);
  auto outport = procedure<port::OUTPORT>(library);
  auto joystick = procedure<port::JOYSTICK>(library);
  ASSERT_TRUE(inport && outport && joystick);

  volatile uint32_t canary[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  uintptr_t first = 0;
  int wrong = 0;
  for (int i = 0; i < kRounds; ++i) {
    uintptr_t sp;
    STACK_POINTER(sp);
    if (i == 0) first = sp;
    if (sp != first) ++wrong;

    standin::script("INPORT", i * 3);
    const uint16_t address = static_cast<uint16_t>(i * 7919);
    if (inport(address) != i * 3 || standin::arg("INPORT", 0) != address) ++wrong;

    standin::script("OUTPORT", -i);
    const uint8_t value = static_cast<uint8_t>(i);
    if (outport(address, value) != -i || standin::arg("OUTPORT", 0) != address ||
        standin::arg("OUTPORT", 1) != value) {
      ++wrong;
    }

    const int32_t values[7] = {i, -i, i * 2, i ^ 0x5555, 7, -7, i << 8};
    standin::joystick(values);
    standin::script("JOYSTICK", i + 1);
    int32_t v[7] = {};
    if (joystick(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != i + 1) ++wrong;
    for (int k = 0; k < 7; ++k) {
      if (v[k] != values[k]) ++wrong;
    }
  }
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(kRounds, standin::calls("INPORT"));
  EXPECT_EQ(kRounds, standin::calls("OUTPORT"));
  EXPECT_EQ(kRounds, standin::calls("JOYSTICK"));
  EXPECT_EQ(0x11111111u, canary[0]);
  EXPECT_EQ(0x44444444u, canary[3]);
}

TEST_F(Convention, NativesCallingPortProceduresBackToBack) {
  uintptr_t first = 0;
  int wrong = 0;
  volatile uint32_t canary = 0xC0FFEEu;
  for (int i = 0; i < kRounds; ++i) {
    uintptr_t sp;
    STACK_POINTER(sp);
    if (i == 0) first = sp;
    if (sp != first) ++wrong;

    standin::script("JOYX", i);
    if (Java_Quorlen_joyx(env, nullptr) != i) ++wrong;
    const int32_t values[7] = {i, i + 1, i + 2, i + 3, i + 4, i + 5, -i};
    standin::joystick(values);
    jintArray result = Java_Quorlen_joystick(env, nullptr);
    if (result == nullptr || jvm.values(result) != std::vector<jint>(values, values + 7)) ++wrong;
  }
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(kRounds, standin::calls("JOYSTICK"));
  EXPECT_EQ(0xC0FFEEu, canary);
  EXPECT_TRUE(jvm.thrown.empty());
}

#endif  // _WIN32

// The natives of org.quorlen.Quorlen: each one hands its arguments, in their order, to
// the classic native of the same method and returns its result. Every argument and every
// scripted result is distinct, so a forwarder that drops, swaps or narrows an argument, or
// reaches another native, shows; on 32-bit Windows the stack pointer shows a forwarder that
// pops the wrong number of bytes (stdcall).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Quorlen.h"
#include "contract/procedures.h"
#include "org_quorlen_Quorlen.h"
#include "tests/native/everynative.h"
#include "tests/native/fixture.h"

namespace {

// What a native handed back, as numbers: its result, an array's elements, or nothing.
template <class R>
std::vector<int64_t> seen(FakeJvm& jvm, R result) {
  if constexpr (std::is_same_v<R, jintArray>) {
    if (result == nullptr) return {-1};
    const std::vector<jint> values = jvm.values(result);
    return std::vector<int64_t>(values.begin(), values.end());
  } else {
    return {static_cast<int64_t>(result)};
  }
}

struct Pair {
  const char* method;
  const char* procedure;  // the one whose arguments are compared (soundin's second)
  std::vector<int64_t> (*classic)(FakeJvm&);
  std::vector<int64_t> (*packaged)(FakeJvm&);
};

#define ENV j.env(), nullptr
#define RESULT(method, procedure, ARGS)                                             \
  {#method, procedure,                                                              \
   [](FakeJvm& j) { return seen(j, Java_Quorlen_##method ARGS); },                  \
   [](FakeJvm& j) { return seen(j, Java_org_quorlen_Quorlen_##method ARGS); }}
#define NOTHING(method, procedure, ARGS)                                                \
  {#method, procedure,                                                                  \
   [](FakeJvm& j) { Java_Quorlen_##method ARGS; return std::vector<int64_t>{}; },       \
   [](FakeJvm& j) { Java_org_quorlen_Quorlen_##method ARGS; return std::vector<int64_t>{}; }}

const Pair kPairs[] = {
    RESULT(joybutton, "JOYBUTTON", (ENV)),
    RESULT(joyx, "JOYX", (ENV)),
    RESULT(joyy, "JOYY", (ENV)),
    RESULT(joyz, "JOYZ", (ENV)),
    RESULT(joyr, "JOYR", (ENV)),
    RESULT(joyu, "JOYU", (ENV)),
    RESULT(joyv, "JOYV", (ENV)),
    RESULT(joystick, "JOYSTICK", (ENV)),
    RESULT(inport, "INPORT", (ENV, 0xBEEF)),
    NOTHING(outport, "OUTPORT", (ENV, 0x1234, 0xAB)),
    RESULT(opencom, "OPENCOM", (ENV, j.string("COM7:9600,N,8,1"))),
    RESULT(closecom, "CLOSECOM", (ENV)),
    RESULT(readbyte, "READBYTE", (ENV)),
    NOTHING(sendbyte, "SENDBYTE", (ENV, 0x5A)),
    RESULT(RTS, "RTS", (ENV, 0x80)),
    RESULT(TXD, "TXD", (ENV, 0)),
    RESULT(DTR, "DTR", (ENV, 2)),
    RESULT(DSR, "DSR", (ENV)),
    RESULT(CTS, "CTS", (ENV)),
    RESULT(RI, "RI", (ENV)),
    RESULT(DCD, "DCD", (ENV)),
    RESULT(timeout, "TIMEOUT", (ENV, 777)),
    RESULT(soundis, "SOUNDIS", (ENV)),
    NOTHING(soundcapin, "SOUNDCAPIN", (ENV)),
    NOTHING(soundcapout, "SOUNDCAPOUT", (ENV)),
    RESULT(soundgetrate, "SOUNDGETRATE", (ENV)),
    RESULT(soundsetrate, "SOUNDSETRATE", (ENV, -123456)),
    RESULT(soundgetbytes, "SOUNDGETBYTES", (ENV)),
    RESULT(soundsetbytes, "SOUNDSETBYTES", (ENV, 0x7EADBEEF)),
    RESULT(soundin, "SOUNDIN", (ENV, 3)),
    NOTHING(soundout, "SOUNDOUT", (ENV, j.array({1, -2, 70000}))),
    RESULT(soundbusy, "SOUNDBUSY", (ENV)),
    NOTHING(delay, "DELAY", (ENV, 4321)),
    NOTHING(timeinit, "TIMEINIT", (ENV)),
    RESULT(timeread, "TIMEREAD", (ENV)),
    NOTHING(delayus, "DELAYUS", (ENV, 3000000000LL)),
    NOTHING(timeinitus, "TIMEINITUS", (ENV)),
    RESULT(timereadus, "TIMEREADUS", (ENV)),
    NOTHING(realtime, "REALTIME", (ENV, 7)),
};

#undef ENV
#undef RESULT
#undef NOTHING

const char* const kProcedures[] = {
#define QUORLEN_NAME(NAME, RESULT, PARAMETERS) #NAME,
    QUORLEN_PORT_PROCEDURES(QUORLEN_NAME)
#undef QUORLEN_NAME
};

// A result of its own for every procedure (SOUNDGETBYTES: 2, a width the samples need).
void scriptall() {
  int32_t result = 0x5A0001;
  for (const char* p : kProcedures) standin::script(p, result += 0x10203);
  standin::script("SOUNDGETBYTES", 2);
  const int32_t axes[7] = {-7, 6, -5, 4, -3, 2, 0x7FFFFFFF};
  standin::joystick(axes);
}

// The recorded arguments of `procedure`'s last call, and the bytes SOUNDOUT was given.
std::vector<int64_t> received(const char* procedure) {
  std::vector<int64_t> args;
  for (int i = 0; i < 7; ++i) args.push_back(standin::arg(procedure, i));
  if (std::string(procedure) == "SOUNDIN" || std::string(procedure) == "SOUNDOUT") {
    args[0] = 0;  // the scratch buffer's address differs from call to call
    std::vector<uint8_t> bytes(standin::played(nullptr, 0));
    standin::played(bytes.data(), static_cast<uint32_t>(bytes.size()));
    args.insert(args.end(), bytes.begin(), bytes.end());
  }
  if (std::string(procedure) == "OPENCOM") args.push_back(static_cast<int64_t>(std::hash<std::string>()(standin::opened())));
  return args;
}

#if defined(_WIN32) && defined(__i386__)
#define STACK_POINTER(sp) asm volatile("movl %%esp, %0" : "=r"(sp))
#else
#define STACK_POINTER(sp) (sp = 0)
#endif

}  // namespace

NATIVE_SUITE(Packaged, Present);

TEST_F(Packaged, HasOneRowPerNativeOfQuorlenJava) {
  ASSERT_EQ("", everynative::differences(kPairs));
  for (size_t i = 0; i < everynative::kCount; ++i) {
    EXPECT_STREQ(everynative::kList[i].procedure, kPairs[i].procedure) << kPairs[i].method;
  }
}

TEST_F(Packaged, EveryNativeForwardsItsArgumentsAndResultUnchanged) {
  uintptr_t first = 0;
  for (int round = 0; round < 3; ++round) {
    for (const Pair& p : kPairs) {
      uintptr_t sp;
      STACK_POINTER(sp);
      if (round == 0 && &p == kPairs) first = sp;
      EXPECT_EQ(first, sp) << "the stack moved before " << p.method;

      standin::reset();
      scriptall();
      FakeJvm classicjvm;
      const std::vector<int64_t> classic = p.classic(classicjvm);
      const std::vector<int64_t> classicargs = received(p.procedure);
      FakeJvm packagedjvm;
      const std::vector<int64_t> packaged = p.packaged(packagedjvm);
      EXPECT_EQ(classic, packaged) << p.method;
      EXPECT_EQ(classicargs, received(p.procedure)) << p.method << ": " << p.procedure << "'s arguments";
      EXPECT_EQ(2, standin::calls(p.procedure)) << p.method << " calls " << p.procedure;
      EXPECT_TRUE(classicjvm.thrown.empty()) << p.method << ": " << classicjvm.thrown.front();
      EXPECT_EQ(classicjvm.calls, packagedjvm.calls) << p.method;
      EXPECT_TRUE(packagedjvm.thrown.empty()) << p.method << ": " << packagedjvm.thrown.front();
      EXPECT_TRUE(packagedjvm.violations.empty()) << p.method;
      EXPECT_EQ(0, packagedjvm.outstanding()) << p.method;
    }
  }
}

// The lookup in a loaded library's own symbol table, checked against dlsym: the same answer
// for every procedure and for absent names, the table's own answer where it can give one,
// the loader's where it cannot, and many threads loading and looking up at once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "jni/platform/elftable.h"
#include "jni/frame/search.h"
#include "jni/platform/platform.h"
#include "contract/procedures.h"

namespace {

namespace elf = platform::elf;
using elf::Answer;

const std::vector<std::string> kProcedures = {
#define QUORLEN_NAME(NAME, RESULT, PARAMETERS) #NAME,
    QUORLEN_PORT_PROCEDURES(QUORLEN_NAME)
#undef QUORLEN_NAME
    "standin_reset", "standin_script", "standin_calls", "standin_arg",
    "standin_joystick", "standin_record", "standin_played", "standin_opened",
};

// Names no library here defines: a procedure's name in other case, one character short or
// long, with a space, and the empty name.
const std::vector<std::string> kAbsent = {
    "", "inport", "Inport", "INPORt", "soundin", "SoundOut", "INPOR", "INPORTS", "JOYX ",
    "NOSUCHPROCEDURE", "standin_Reset", "_INPORT",
};

// Defined only by the libraries the stand-in depends on: dlsym finds them, the lookup must
// not, as GetProcAddress would not.
const std::vector<std::string> kDependencies = {"malloc", "strlen", "pthread_create"};

// The stand-in, linked three ways; each is lib<name>.so in the test's loader path.
struct Variant {
  const char* name;
  Answer procedures;  // how the table itself answers for a procedure
};
const Variant kVariants[] = {
    {"portgnu", Answer::found},         // GNU hash table: the table answers
    {"portsysv", Answer::loader},       // only the old SysV hash table: dlsym answers
    {"portversioned", Answer::loader},  // every symbol versioned: dlsym picks the version
};

void* handle(const char* name) {
  const std::string file = "lib" + std::string(name) + ".so";
  void* h = dlopen(file.c_str(), RTLD_NOW);
  EXPECT_NE(nullptr, h) << file << ": " << dlerror();
  return h;
}

elf::Table table(const char* name) {
  link_map* map = nullptr;
  EXPECT_EQ(0, dlinfo(handle(name), RTLD_DI_LINKMAP, &map));
  return elf::read(map);
}

Answer answer(const elf::Table& t, const std::string& name) {
  return elf::lookup(t, name.c_str(), platform::namehash(name.c_str())).answer;
}

TEST(Lookup, AgreesWithDlsymForEveryProcedureAndEveryAbsentName) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    platform::Library library = frame::loadlibrary(v.name);
    ASSERT_NE(nullptr, library);
    void* h = handle(v.name);
    for (const std::string& name : kProcedures) {
      void* ours = platform::find(library, name.c_str());
      EXPECT_NE(nullptr, ours) << name;
      EXPECT_EQ(dlsym(h, name.c_str()), ours) << name;
    }
    for (const std::string& name : kAbsent) {
      EXPECT_EQ(nullptr, dlsym(h, name.c_str())) << name << " is defined after all";
      EXPECT_EQ(nullptr, platform::find(library, name.c_str())) << name;
    }
    for (const std::string& name : kDependencies) {
      EXPECT_NE(nullptr, dlsym(h, name.c_str())) << name;
      EXPECT_EQ(nullptr, platform::find(library, name.c_str())) << name;
    }
  }
}

TEST(Lookup, TheTableAnswersWhereItCanAndLeavesTheRestToTheLoader) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const elf::Table t = table(v.name);
    EXPECT_EQ(v.name == std::string("portsysv"), t.bloom == nullptr);
    for (const std::string& name : kProcedures) EXPECT_EQ(v.procedures, answer(t, name)) << name;
    // Without a GNU hash table nothing can be ruled out; with one, absence is certain.
    const Answer missing = t.bloom == nullptr ? Answer::loader : Answer::absent;
    for (const std::string& name : kAbsent) EXPECT_EQ(missing, answer(t, name)) << name;
    for (const std::string& name : kDependencies) EXPECT_EQ(missing, answer(t, name)) << name;
  }
}

TEST(Lookup, TheTablesAddressIsTheDefinition) {
  const elf::Table t = table("portgnu");
  void* h = handle("portgnu");
  for (const std::string& name : kProcedures) {
    const elf::Result r = elf::lookup(t, name.c_str(), platform::namehash(name.c_str()));
    ASSERT_EQ(Answer::found, r.answer) << name;
    EXPECT_EQ(dlsym(h, name.c_str()), r.address) << name;
  }
}

TEST(Lookup, IfuncAndWeakSymbolsAreLeftToTheLoader) {
  const elf::Table t = table("oddities");
  EXPECT_EQ(Answer::found, answer(t, "PLAIN"));
  EXPECT_EQ(Answer::loader, answer(t, "PICKED"));
  EXPECT_EQ(Answer::loader, answer(t, "WEAKLY"));

  platform::Library library = frame::loadlibrary("oddities");
  ASSERT_NE(nullptr, library);
  struct Case {
    const char* name;
    int result;
  } cases[] = {{"PLAIN", 1}, {"WEAKLY", 2}, {"PICKED", 3}};
  for (const Case& c : cases) {
    void* ours = platform::find(library, c.name);
    ASSERT_NE(nullptr, ours) << c.name;
    EXPECT_EQ(dlsym(handle("oddities"), c.name), ours) << c.name;
    EXPECT_EQ(c.result, reinterpret_cast<int (*)()>(ours)()) << c.name;  // the IFUNC resolved
  }
}

TEST(Lookup, LoadingALoadedLibraryAgainGivesTheSameHandle) {
  platform::Library first = frame::loadlibrary("portgnu");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, frame::loadlibrary("portgnu"));
  EXPECT_NE(first, frame::loadlibrary("portsysv"));
}

TEST(Lookup, ALibraryThatIsNowhereIsNoHandle) {
  EXPECT_EQ(nullptr, frame::loadlibrary("portnowhere"));
}

// Many threads bind the same libraries at once (the first binding of each happens here when
// this test runs alone, as under ThreadSanitizer) and look every name up again and again.
TEST(LookupThreads, ManyThreadsLoadAndLookUpAtOnce) {
  const char* names[] = {"portgnu", "portsysv"};
  std::vector<std::vector<void*>> expected;
  std::vector<std::string> all = kProcedures;
  all.insert(all.end(), kAbsent.begin(), kAbsent.end());
  all.insert(all.end(), kDependencies.begin(), kDependencies.end());
  for (const char* name : names) {
    void* h = handle(name);
    std::vector<void*> addresses(all.size(), nullptr);  // absent names and dependencies: null
    for (std::size_t i = 0; i < kProcedures.size(); ++i) addresses[i] = dlsym(h, all[i].c_str());
    expected.push_back(addresses);
  }

  constexpr int kThreads = 16;
  constexpr int kRounds = 200;
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::atomic<long> looked{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      const std::size_t which = static_cast<std::size_t>(k % 2);
      platform::Library library = frame::loadlibrary(names[which]);
      if (library == nullptr) {
        wrong.fetch_add(1);
        return;
      }
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < all.size(); ++i) {
          if (platform::find(library, all[i].c_str()) != expected[which][i]) wrong.fetch_add(1);
          looked.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(long{kThreads} * kRounds * static_cast<long>(all.size()), looked.load());
}

}  // namespace

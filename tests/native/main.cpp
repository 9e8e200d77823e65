// The native tests' main. One process per situation of the port library:
//   native_tests --situation=NAME     runs the suites declared for NAME (NATIVE_SUITE), or,
//                                     with --gtest_filter=Suite.Test, that test of one of them
//   native_tests --routing=A,B,...    fails for a suite declared for none of these
//                                     situations, or a situation with no suite
// Other arguments go to GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/native/fakejni.h"
#include "tests/native/fixture.h"

namespace situation {
namespace {

std::map<std::string, std::string>& suites() {
  static std::map<std::string, std::string> declared;  // suite -> situation
  return declared;
}

std::set<std::string> split(const std::string& list) {
  std::set<std::string> names;
  std::stringstream in(list);
  for (std::string name; std::getline(in, name, ',');) {
    if (!name.empty()) names.insert(name);
  }
  return names;
}

int run(const std::string& name) {
  std::string filter;
  for (const auto& [suite, where] : suites()) {
    if (where == name) filter += (filter.empty() ? "" : ":") + suite + ".*";
  }
  if (filter.empty()) {
    std::fprintf(stderr, "native_tests: no suite runs in situation \"%s\"\n", name.c_str());
    return 1;
  }
  // A --gtest_filter of the caller's own narrows the run to tests of this situation's suites.
  const std::string given = GTEST_FLAG_GET(filter);
  if (given != "*") {
    const std::string suite = given.substr(0, given.find('.'));
    const auto it = suites().find(suite);
    if (it == suites().end() || it->second != name) {
      std::fprintf(stderr, "native_tests: %s is not a test of situation \"%s\"\n", given.c_str(),
                   name.c_str());
      return 1;
    }
    filter = given;
  }
  GTEST_FLAG_SET(filter, filter);
  return RUN_ALL_TESTS();
}

int check(const std::string& list) {
  const std::set<std::string> situations = split(list);
  std::set<std::string> used;
  int wrong = 0;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const std::string suite = unit.GetTestSuite(i)->name();
    const auto it = suites().find(suite);
    if (it == suites().end()) {
      std::fprintf(stderr, "suite %s runs in no situation: declare it with NATIVE_SUITE\n",
                   suite.c_str());
      ++wrong;
    } else if (situations.count(it->second) == 0) {
      std::fprintf(stderr, "suite %s runs in situation %s, which has no process\n",
                   suite.c_str(), it->second.c_str());
      ++wrong;
    } else {
      used.insert(it->second);
    }
  }
  for (const std::string& s : situations) {
    if (used.count(s) == 0) {
      std::fprintf(stderr, "situation %s has a process but no suite\n", s.c_str());
      ++wrong;
    }
  }
  std::printf("%d suites in %zu situations, %d misrouted\n", unit.total_test_suite_count(),
              situations.size(), wrong);
  return wrong == 0 ? 0 : 1;
}

}  // namespace

bool declare(const char* suite, const char* name) {
  const auto [it, fresh] = suites().emplace(suite, name);
  if (!fresh && it->second != name) {
    std::fprintf(stderr, "suite %s declared for %s and %s\n", suite, it->second.c_str(), name);
    std::abort();
  }
  return true;
}

}  // namespace situation

namespace {

// What a fake sees as it goes away is a test failure.
void failtest(const std::string& what) { ADD_FAILURE() << what; }

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  FakeJvm::complain = &failtest;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--situation=", 12) == 0) return situation::run(argv[i] + 12);
    if (std::strncmp(argv[i], "--routing=", 10) == 0) return situation::check(argv[i] + 10);
  }
  std::fprintf(stderr, "usage: native_tests --situation=NAME | --routing=NAME,...\n");
  return 2;
}

/*
 * Gives the port library's tests their files, pseudo-terminals and cable, and collects the reasons
 * the library reports. A sink registered during static initialization appends each reason to one
 * list under a mutex; reasons() copies that list, said() searches the copy and forget() empties
 * it. NullModem links two Pty pairs into the folder dir() makes and maps the state file named by
 * QUORLEN_NULLMODEM_STATE.
 */
#include "tests/linuxport/linuxport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "portlibs/front/reasons.h"
#include "tests/fixtures/nullmodem/nullmodem.h"

namespace linuxtest {
namespace {

std::mutex lock;
std::vector<std::string> lines;

void sink(const char* line) {
  std::lock_guard<std::mutex> hold(lock);
  lines.emplace_back(line);
}

// Defined after the mutex and the list, so both are constructed before sink can be called.
const bool installed = [] {
  front::setreasonsink(sink);
  return true;
}();

}  // namespace

std::string dir() {
  const char* d = getenv("QUORLEN_TEST_DIR");
  // For /tmp/a/b the loop makes /tmp and /tmp/a, and the last mkdir makes b; results are ignored
  // because a folder may already exist.
  std::string folder = d != nullptr ? d : "/tmp/quorlen-linuxport";
  // With every folder above it.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), 0755);
  }
  mkdir(folder.c_str(), 0755);
  return folder;
}

std::string path(const std::string& name) { return dir() + "/" + name; }

Pty::Pty() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = "";
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return;
  }
  slave = name;
}

Pty::~Pty() { close(); }

void Pty::close() {
  if (master >= 0) ::close(master);
  // The reset keeps the destructor from closing the descriptor again after an explicit close().
  master = -1;
}

// A failed ASSERT returns from here only, leaving peer at -1 or state null, which the destructor
// checks for.
void NullModem::wire() {
  relink(path("cableA"), a.slave);
  relink(path("cableB"), b.slave);
  const int fd = open(getenv("QUORLEN_NULLMODEM_STATE"), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Sized before mapping, since touching a page beyond the file's end raises SIGBUS.
  ASSERT_EQ(0, ftruncate(fd, sizeof(NullModemState)));
  void* map = mmap(nullptr, sizeof(NullModemState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(MAP_FAILED, map);
  state = static_cast<NullModemState*>(map);
  std::memset(state->end, 0, sizeof state->end);
  peer = open(b.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer, 0);
}

NullModem::~NullModem() {
  unlink(path("cableA").c_str());
  unlink(path("cableB").c_str());
  if (peer >= 0) ::close(peer);
  if (state != nullptr) munmap(state, sizeof(NullModemState));
}

// TIOCMBIS and TIOCMBIC change just the lines in bits and leave the others as they were.
void NullModem::peerset(int bits, bool on) { ASSERT_EQ(0, ioctl(peer, on ? TIOCMBIS : TIOCMBIC, &bits)); }

void relink(const std::string& link, const std::string& target) {
  unlink(link.c_str());
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str())) << link;
}

void writefile(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(nullptr, f) << name;
  if (!bytes.empty()) {
    EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
  }
  std::fclose(f);
}

std::vector<uint8_t> readfile(const std::string& name) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(name.c_str(), "rb");
  // A missing file reads as empty.
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

std::vector<std::string> reasons() {
  std::lock_guard<std::mutex> hold(lock);
  return lines;
}

bool said(const std::string& part) {
  for (const std::string& line : reasons()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

void forget() {
  front::resetreasons(front::quiet());
  std::lock_guard<std::mutex> hold(lock);
  lines.clear();
}

}  // namespace linuxtest

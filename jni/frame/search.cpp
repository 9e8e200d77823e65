/*
 * Turns a library name into the platform's file name and opens the first candidate that loads. A
 * non-empty user choice goes to loadnamed, whose answer is final; otherwise loadlibrary tries its
 * places in turn. The attempts share one Looked, which is told only once the search has failed, so
 * a successful load reports nothing.
 */
#include "jni/frame/search.h"

#include <cstring>

#include "jni/platform/debug.h"

namespace frame {

namespace {

using platform::Library;
using platform::Looked;
using platform::Path;

// The library the user named: "none", "virtual", "hardware", "remote://HOST:PORT" (the remote
// one bundled with us, which reads the address itself), a folder or a file.
Library loadnamed(const char* named, const char* file, Looked* looked) noexcept {
  Path path;
  if (std::strcmp(named, "none") == 0) {
    looked->add("none, as named", "");
    return nullptr;
  }
  if (std::strncmp(named, "remote://", 9) == 0) {
    if (!platform::placed(platform::Place::remoteport, file, &path)) return nullptr;
    return platform::open(path.text, "remote", looked);
  }
  if (std::strcmp(named, "virtual") == 0 || std::strcmp(named, "hardware") == 0) {
    const auto place = named[0] == 'v' ? platform::Place::virtualport : platform::Place::hardware;
    if (!platform::placed(place, file, &path)) return nullptr;
    return platform::open(path.text, named, looked);
  }
  // Declared outside the folder branch because chosen may point into its text until asnamed has
  // read it.
  Path infolder;
  const char* chosen = named;
  if (platform::isfolder(named)) {
    if (!platform::join(named, std::strlen(named), file, &infolder)) return nullptr;
    chosen = infolder.text;
  }
  if (!platform::asnamed(chosen, &path)) {
    looked->add("named (name too long)", "");
    return nullptr;
  }
  return platform::open(path.text, "named", looked);
}

}  // namespace

Library loadlibrary(const char* name, const Search& search) noexcept {
  Looked looked;
  Path file;
  Path path;
  if (!platform::libraryfile(name, &file)) return nullptr;
  // An empty name counts as unset and falls through to the search.
  if (search.named != nullptr && search.named[0] != '\0') {
    Library named = loadnamed(search.named, file.text, &looked);
    if (named == nullptr) looked.tell();
    return named;
  }
  if (platform::placed(platform::Place::beside, file.text, &path)) {
    if (Library found = platform::open(path.text, "beside Quorlen", &looked)) return found;
  }
  // Only absolute folders: a relative one would be the working folder's.
  for (const char* p = search.librarypath; p != nullptr && *p != '\0';) {
    // Entries are measured in place, not terminated, so each is passed as pointer and length. With
    // ':' as separator, "/a::lib:/b" gives lengths 2, 0, 3 and 2: the empty entry and the relative
    // lib are skipped, and /b is tried if /a yields nothing.
    const char* end = std::strchr(p, platform::kListSeparator);
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n > 0 && platform::absolute(p, n) && platform::join(p, n, file.text, &path)) {
      if (Library onpath = platform::open(path.text, "java.library.path", &looked)) return onpath;
    }
    // After the last entry p lands on the terminating null, which ends the loop.
    p = end != nullptr ? end + 1 : p + n;
  }
  if (Library searched = platform::opensearched(file.text, &looked)) return searched;
  if (platform::placed(platform::Place::hardware, file.text, &path)) {
    if (Library ours = platform::open(path.text, "bundled", &looked)) return ours;
  }
  looked.tell();
  return nullptr;
}

}  // namespace frame

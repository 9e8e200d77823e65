// The exported-symbol table of a loaded ELF object, read without the loader and its lock:
// the POSIX counterpart of what GetProcAddress does with a DLL's export directory.
// Only the object's own definitions are found, never those of the libraries it needs.
#pragma once

#include <link.h>

#include <cstddef>
#include <cstdint>

namespace platform::elf {

// Where the object's dynamic symbols lie, taken from its dynamic section when it is loaded.
// Never written after read(), so any number of threads may look names up in it at once.
struct Table {
  ElfW(Addr) base = 0;  // added to every symbol value
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  std::size_t stringsize = 0;
  const ElfW(Half)* versions = nullptr;  // DT_VERSYM, when the object has one
  // The GNU hash table; bloom is null when the object has none the lookup can use.
  const ElfW(Addr)* bloom = nullptr;
  std::uint32_t bloomwords = 0;
  std::uint32_t bloomshift = 0;
  const std::uint32_t* buckets = nullptr;
  std::uint32_t bucketcount = 0;
  std::uint64_t bucketreciprocal = 0;  // for hash % bucketcount without a division
  std::uint32_t symoffset = 0;  // index of the first hashed symbol
  const std::uint32_t* chains = nullptr;
};

// Reads the table of the object behind the link map `map`. Every address is checked to lie
// in one of the object's loaded segments; where any does not, or the object has no GNU
// hash table, the result has no bloom filter and every lookup asks the loader.
Table read(const link_map* map) noexcept;

enum class Answer {
  found,   // address holds the definition
  absent,  // the object defines no such symbol
  loader,  // the table cannot answer safely (IFUNC, versioned, weak, ...): ask dlsym
};

struct Result {
  Answer answer;
  void* address;
};

// Hash, bloom filter, bucket, chain, name: `hash` is the GNU hash of `name`.
Result lookup(const Table& table, const char* name, std::uint32_t hash) noexcept;

}  // namespace platform::elf

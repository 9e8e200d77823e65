#include "jni/platform/elftable.h"

#include <elf.h>

namespace platform::elf {

namespace {

// The loaded segments of one object, as the loader reports them.
struct Segments {
  const link_map* map;
  int count = 0;
  ElfW(Addr) low[16];
  ElfW(Addr) high[16];
};

// dl_iterate_phdr callback: the object is the one whose PT_DYNAMIC is the map's l_ld.
int collect(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<Segments*>(data);
  if (info->dlpi_addr != s->map->l_addr) return 0;
  bool same = false;
  for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& p = info->dlpi_phdr[k];
    if (p.p_type == PT_DYNAMIC &&
        info->dlpi_addr + p.p_vaddr == reinterpret_cast<ElfW(Addr)>(s->map->l_ld)) {
      same = true;
    }
  }
  if (!same) return 0;
  for (ElfW(Half) k = 0; k < info->dlpi_phnum && s->count < 16; ++k) {
    const ElfW(Phdr)& p = info->dlpi_phdr[k];
    if (p.p_type != PT_LOAD) continue;
    s->low[s->count] = info->dlpi_addr + p.p_vaddr;
    s->high[s->count] = s->low[s->count] + p.p_memsz;
    ++s->count;
  }
  return 1;
}

// Whether [at, at + size) lies in one segment, computed so that nothing can wrap.
bool inside(const Segments& s, ElfW(Addr) at, ElfW(Addr) size) {
  for (int k = 0; k < s.count; ++k) {
    const ElfW(Addr) length = s.high[k] - s.low[k];
    if (at >= s.low[k] && size <= length && at - s.low[k] <= length - size) return true;
  }
  return false;
}

// A dynamic-section address: relocated by the loader on some systems, left relative to the
// base on others. Whichever reading lies inside the object is the address; 0 if not exactly one.
ElfW(Addr) locate(const Segments& s, ElfW(Addr) value, ElfW(Addr) size) {
  const ElfW(Addr) base = s.map->l_addr;
  const bool absolute = inside(s, value, size);
  const bool relative = base != 0 && inside(s, base + value, size);
  if (absolute == relative) return 0;
  return absolute ? value : base + value;
}

// hash % count by multiplication (Lemire, Kaser, Kurz: "Faster remainder by direct
// computation", 2019), exact for every 32-bit hash and count; a division would be the
// costliest step of a lookup.
std::uint64_t reciprocal(std::uint32_t count) { return ~std::uint64_t{0} / count + 1; }

std::uint32_t bucketof(std::uint32_t hash, std::uint64_t reciprocal, std::uint32_t count) {
#if defined(__SIZEOF_INT128__)
  const std::uint64_t low = reciprocal * hash;
  return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * count) >> 64);
#else
  (void)reciprocal;
  return hash % count;
#endif
}

// strcmp for the short names looked up, without a call.
bool same(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == '\0') return true;
  }
  return false;
}

enum class Kind { skip, usable, loader };

// Whether a symbol whose name matched is a definition the table may hand out as dlsym would.
// (The ELF32 field macros are those of both classes: the fields are the same bytes.)
Kind classify(const Table& t, const ElfW(Sym)& symbol, std::uint32_t index) {
  const unsigned bind = ELF32_ST_BIND(symbol.st_info);
  const unsigned type = ELF32_ST_TYPE(symbol.st_info);
  const unsigned visibility = ELF32_ST_VISIBILITY(symbol.st_other);
  if (bind == STB_LOCAL) return Kind::skip;  // the loader ignores these too
  if (bind != STB_GLOBAL) return Kind::loader;  // weak and unique symbols
  // IFUNC and TLS symbols need the loader to compute their address.
  if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) return Kind::loader;
  if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= SHN_LORESERVE || symbol.st_value == 0) {
    return Kind::loader;
  }
  if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) return Kind::loader;
  // 1 is the unversioned global definition; anything else has a version the loader chooses by.
  if (t.versions != nullptr && t.versions[index] != 1) return Kind::loader;
  return Kind::usable;
}

}  // namespace

Table read(const link_map* map) noexcept {
  Table none;
  if (map == nullptr || map->l_ld == nullptr) return none;
  Segments s{map, 0, {}, {}};
  dl_iterate_phdr(collect, &s);
  if (s.count == 0) return none;

  ElfW(Addr) gnuhash = 0, symtab = 0, strtab = 0, versym = 0;
  std::size_t strsz = 0, syment = sizeof(ElfW(Sym));
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_GNU_HASH: gnuhash = d->d_un.d_ptr; break;
      case DT_SYMTAB: symtab = d->d_un.d_ptr; break;
      case DT_STRTAB: strtab = d->d_un.d_ptr; break;
      case DT_STRSZ: strsz = d->d_un.d_val; break;
      case DT_SYMENT: syment = d->d_un.d_val; break;
      case DT_VERSYM: versym = d->d_un.d_ptr; break;
      default: break;
    }
  }
  if (gnuhash == 0 || symtab == 0 || strtab == 0 || strsz == 0 || syment != sizeof(ElfW(Sym))) {
    return none;
  }

  Table t;
  t.base = map->l_addr;
  const ElfW(Addr) header = locate(s, gnuhash, 4 * sizeof(std::uint32_t));
  const ElfW(Addr) symbols = locate(s, symtab, sizeof(ElfW(Sym)));
  const ElfW(Addr) strings = locate(s, strtab, strsz);
  if (header == 0 || symbols == 0 || strings == 0) return none;
  if (versym != 0) {
    t.versions = reinterpret_cast<const ElfW(Half)*>(locate(s, versym, sizeof(ElfW(Half))));
    if (t.versions == nullptr) return none;
  }
  const auto* words = reinterpret_cast<const std::uint32_t*>(header);
  const std::uint32_t buckets = words[0], symoffset = words[1], bloomwords = words[2];
  const std::uint32_t bloomshift = words[3];
  // The loader masks the bloom index, so the word count is a power of two.
  if (buckets == 0 || bloomwords == 0 || (bloomwords & (bloomwords - 1)) != 0 ||
      bloomshift >= sizeof(ElfW(Addr)) * 8) {
    return none;
  }
  const ElfW(Addr) size = 4 * sizeof(std::uint32_t) +
                          ElfW(Addr){bloomwords} * sizeof(ElfW(Addr)) +
                          ElfW(Addr){buckets} * sizeof(std::uint32_t);
  if (!inside(s, header, size)) return none;

  t.symbols = reinterpret_cast<const ElfW(Sym)*>(symbols);
  t.strings = reinterpret_cast<const char*>(strings);
  t.stringsize = strsz;
  t.bloom = reinterpret_cast<const ElfW(Addr)*>(words + 4);
  t.bloomwords = bloomwords;
  t.bloomshift = bloomshift;
  t.buckets = reinterpret_cast<const std::uint32_t*>(t.bloom + bloomwords);
  t.bucketcount = buckets;
  t.bucketreciprocal = reciprocal(buckets);
  t.symoffset = symoffset;
  t.chains = t.buckets + buckets;
  return t;
}

Result lookup(const Table& t, const char* name, std::uint32_t hash) noexcept {
  if (t.bloom == nullptr) return {Answer::loader, nullptr};
  constexpr std::uint32_t bits = sizeof(ElfW(Addr)) * 8;
  const ElfW(Addr) word = t.bloom[(hash / bits) & (t.bloomwords - 1)];
  const ElfW(Addr) mask =
      (ElfW(Addr){1} << (hash % bits)) | (ElfW(Addr){1} << ((hash >> t.bloomshift) % bits));
  if ((word & mask) != mask) return {Answer::absent, nullptr};
  std::uint32_t index = t.buckets[bucketof(hash, t.bucketreciprocal, t.bucketcount)];
  if (index < t.symoffset) return {Answer::absent, nullptr};  // an empty bucket holds 0
  for (;; ++index) {
    // A chain entry is the symbol's hash with bit 0 marking the chain's last symbol.
    const std::uint32_t chained = t.chains[index - t.symoffset];
    if (((chained ^ hash) >> 1) == 0) {
      const ElfW(Sym)& symbol = t.symbols[index];
      if (symbol.st_name < t.stringsize && same(name, t.strings + symbol.st_name)) {
        switch (classify(t, symbol, index)) {
          case Kind::usable:
            return {Answer::found, reinterpret_cast<void*>(t.base + symbol.st_value)};
          case Kind::loader:
            return {Answer::loader, nullptr};
          case Kind::skip:
            break;
        }
      }
    }
    if ((chained & 1) != 0) return {Answer::absent, nullptr};
  }
}

}  // namespace platform::elf

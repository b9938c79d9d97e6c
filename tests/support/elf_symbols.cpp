/*
 * Lists the names a 64-bit ELF file exports by reading its dynamic symbol tables straight from the
 * bytes, without loading it. Each section header is read through the bounds-checked read lambda.
 * For every SHT_DYNSYM section, the linked string table supplies the names of its defined global,
 * weak or GNU-unique symbols of default or protected visibility.
 */
#include "tests/support/elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testing_support {

std::set<std::string> ExportedSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
  auto fail = [&path](const char* why) { return std::runtime_error(path + ": " + why); };
  auto read = [&](std::size_t offset, auto& out) {
    if (offset > file.size() || file.size() - offset < sizeof out) throw fail("truncated");
    std::memcpy(&out, file.data() + offset, sizeof out);
  };
  Elf64_Ehdr header{};
  read(0, header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw fail("not a 64-bit ELF file");
  }
  std::set<std::string> names;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr dynsym{};
    read(header.e_shoff + std::size_t{i} * header.e_shentsize, dynsym);
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr strtab{};
    read(header.e_shoff + std::size_t{dynsym.sh_link} * header.e_shentsize, strtab);
    // Index 0 is the reserved null symbol.
    for (std::size_t s = 1; s < dynsym.sh_size / sizeof(Elf64_Sym); ++s) {
      Elf64_Sym sym{};
      read(dynsym.sh_offset + s * sizeof sym, sym);
      const unsigned bind = ELF64_ST_BIND(sym.st_info);
      const unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
      // Undefined entries are imports and local bindings stay private, so neither is an export.
      if (sym.st_shndx == SHN_UNDEF ||
          (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) {
        continue;
      }
      if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
      if (sym.st_name >= strtab.sh_size) throw fail("bad symbol name offset");
      const char* name = file.data() + strtab.sh_offset + sym.st_name;
      // strnlen stops at the end of the string table when a name lacks its NUL.
      names.insert(std::string(name, strnlen(name, strtab.sh_size - sym.st_name)));
    }
  }
  return names;
}

}  // namespace testing_support

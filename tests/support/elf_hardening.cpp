/*
 * Reads a 64-bit ELF file whole into memory and reports its hardening from the headers alone,
 * without loading it. The read lambda copies a fixed-size struct from an offset only after
 * checking that it fits in the file. Otherwise it throws a runtime_error naming the path. The
 * program headers give the RELRO, stack and dynamic-section facts, and the section headers lead to
 * the dynamic symbol table, whose undefined entries become imports.
 */
#include "tests/support/elf_hardening.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testing_support {

ElfHardening ReadElfHardening(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
  auto fail = [&path](const char* why) { return std::runtime_error(path + ": " + why); };
  auto read = [&](std::size_t offset, auto& out) {
    // The size is subtracted after the offset check, so a large offset read from the file cannot
    // overflow.
    if (offset > file.size() || file.size() - offset < sizeof out) throw fail("truncated");
    std::memcpy(&out, file.data() + offset, sizeof out);
  };
  Elf64_Ehdr header{};
  read(0, header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw fail("not a 64-bit ELF file");
  }

  ElfHardening h;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    // Entries are stepped by the e_phentsize the file declares, not by sizeof(Elf64_Phdr).
    read(header.e_phoff + std::size_t{i} * header.e_phentsize, segment);
    if (segment.p_type == PT_GNU_RELRO) h.relro = true;
    if (segment.p_type == PT_GNU_STACK) {
      h.gnuStack = true;
      h.executableStack = (segment.p_flags & PF_X) != 0;
    }
    if (segment.p_type != PT_DYNAMIC) continue;
    for (std::size_t d = 0; d < segment.p_filesz / sizeof(Elf64_Dyn); ++d) {
      Elf64_Dyn entry{};
      read(segment.p_offset + d * sizeof entry, entry);
      // DT_NULL ends the dynamic array.
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_BIND_NOW) h.bindNow = true;
      if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) h.bindNow = true;
      if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0) h.bindNow = true;
      if (entry.d_tag == DT_TEXTREL) h.textRelocations = true;
      if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_TEXTREL) != 0) {
        h.textRelocations = true;
      }
    }
  }

  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr dynsym{};
    read(header.e_shoff + std::size_t{i} * header.e_shentsize, dynsym);
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr strtab{};
    // The sh_link of a SHT_DYNSYM section is the index of its string table.
    read(header.e_shoff + std::size_t{dynsym.sh_link} * header.e_shentsize, strtab);
    // Index 0 is the reserved null symbol.
    for (std::size_t s = 1; s < dynsym.sh_size / sizeof(Elf64_Sym); ++s) {
      Elf64_Sym sym{};
      read(dynsym.sh_offset + s * sizeof sym, sym);
      if (sym.st_shndx != SHN_UNDEF) continue;
      if (sym.st_name >= strtab.sh_size) throw fail("bad symbol name offset");
      const char* name = file.data() + strtab.sh_offset + sym.st_name;
      // strnlen stops at the end of the string table when a name lacks its NUL.
      h.imports.insert(std::string(name, strnlen(name, strtab.sh_size - sym.st_name)));
    }
  }
  return h;
}

}  // namespace testing_support

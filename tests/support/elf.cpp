/*
 * Loads a whole 64-bit ELF file into memory and answers two questions about it without loading it
 * as a library: which symbols it exports and what its headers say about hardening. ElfFile reads
 * the bytes once in its constructor and checks the magic and class. It then serves every structure
 * through Read, which copies a fixed-size struct from an offset only after checking that the
 * struct lies within the bytes. ForEachSegment and ForEachDynamicSymbol hand each program header
 * or dynamic symbol to a callback, so ExportedSymbols and ReadElfHardening differ only in what
 * their callbacks keep.
 */
#include "tests/support/elf.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

// A whole ELF file in memory, with bounds-checked reads.
class ElfFile {
 public:
  explicit ElfFile(const std::string& path) : path_(path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves bytes_ empty, so the header read below throws
    // "truncated".
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    Read(0, header_);
    if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0 ||
        header_.e_ident[EI_CLASS] != ELFCLASS64) {
      throw Fail("not a 64-bit ELF file");
    }
  }

  template <class T>
  void Read(std::size_t offset, T& out) const {
    // The size is subtracted after the offset check so that a huge offset from the file cannot
    // overflow; with 100 bytes, offset 90 and a 16-byte struct, 100 - 90 = 10 < 16 throws.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof out) throw Fail("truncated");
    std::memcpy(&out, bytes_.data() + offset, sizeof out);
  }

  std::runtime_error Fail(const char* why) const { return std::runtime_error(path_ + ": " + why); }

  void ForEachSegment(const std::function<void(const Elf64_Phdr&)>& visit) const {
    for (unsigned i = 0; i < header_.e_phnum; ++i) {
      Elf64_Phdr segment{};
      // Entries are stepped by the e_phentsize the file declares, and the product is computed in
      // std::size_t.
      Read(header_.e_phoff + std::size_t{i} * header_.e_phentsize, segment);
      visit(segment);
    }
  }

  // Every entry of the dynamic symbol table after the null entry, with its name.
  void ForEachDynamicSymbol(
      const std::function<void(const Elf64_Sym&, const std::string&)>& visit) const {
    for (unsigned i = 0; i < header_.e_shnum; ++i) {
      Elf64_Shdr dynsym{};
      Read(header_.e_shoff + std::size_t{i} * header_.e_shentsize, dynsym);
      if (dynsym.sh_type != SHT_DYNSYM) continue;
      Elf64_Shdr strtab{};
      // The sh_link of a SHT_DYNSYM section is the index of its string table section.
      Read(header_.e_shoff + std::size_t{dynsym.sh_link} * header_.e_shentsize, strtab);
      if (strtab.sh_offset > bytes_.size() || bytes_.size() - strtab.sh_offset < strtab.sh_size) {
        throw Fail("truncated string table");
      }
      // Index 0 of a symbol table is the reserved null symbol; the division drops a partial
      // trailing entry.
      for (std::size_t s = 1; s < dynsym.sh_size / sizeof(Elf64_Sym); ++s) {
        Elf64_Sym sym{};
        Read(dynsym.sh_offset + s * sizeof sym, sym);
        if (sym.st_name >= strtab.sh_size) throw Fail("bad symbol name offset");
        const char* name = bytes_.data() + strtab.sh_offset + sym.st_name;
        // strnlen stops at the end of the string table when a name has no NUL.
        visit(sym, std::string(name, strnlen(name, strtab.sh_size - sym.st_name)));
      }
    }
  }

 private:
  std::string path_;
  std::vector<char> bytes_;
  Elf64_Ehdr header_{};
};

}  // namespace

std::set<std::string> ExportedSymbols(const std::string& path) {
  std::set<std::string> names;
  ElfFile(path).ForEachDynamicSymbol([&names](const Elf64_Sym& sym, const std::string& name) {
    const unsigned bind = ELF64_ST_BIND(sym.st_info);
    const unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
    const bool global = bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE;
    const bool visible = visibility == STV_DEFAULT || visibility == STV_PROTECTED;
    // Only defined symbols with global, weak or GNU-unique binding and default or protected
    // visibility count; imports, locals and hidden symbols are left out.
    if (sym.st_shndx != SHN_UNDEF && global && visible) names.insert(name);
  });
  return names;
}

ElfHardening ReadElfHardening(const std::string& path) {
  const ElfFile elf(path);
  ElfHardening h;
  elf.ForEachSegment([&](const Elf64_Phdr& segment) {
    if (segment.p_type == PT_GNU_RELRO) h.relro = true;
    if (segment.p_type == PT_GNU_STACK) {
      h.gnuStack = true;
      // If there are several PT_GNU_STACK segments, the last one decides.
      h.executableStack = (segment.p_flags & PF_X) != 0;
    }
    if (segment.p_type != PT_DYNAMIC) return;
    for (std::size_t d = 0; d < segment.p_filesz / sizeof(Elf64_Dyn); ++d) {
      Elf64_Dyn entry{};
      elf.Read(segment.p_offset + d * sizeof entry, entry);
      // DT_NULL ends the dynamic array, and entries after it within p_filesz are not read.
      if (entry.d_tag == DT_NULL) break;
      const auto value = entry.d_un.d_val;
      if (entry.d_tag == DT_BIND_NOW || (entry.d_tag == DT_FLAGS && (value & DF_BIND_NOW) != 0) ||
          (entry.d_tag == DT_FLAGS_1 && (value & DF_1_NOW) != 0)) {
        h.bindNow = true;
      }
      if (entry.d_tag == DT_TEXTREL || (entry.d_tag == DT_FLAGS && (value & DF_TEXTREL) != 0)) {
        h.textRelocations = true;
      }
    }
  });
  elf.ForEachDynamicSymbol([&h](const Elf64_Sym& sym, const std::string& name) {
    // Every undefined dynamic symbol is an import, whatever its binding.
    if (sym.st_shndx == SHN_UNDEF) h.imports.insert(name);
  });
  return h;
}

}  // namespace testing_support

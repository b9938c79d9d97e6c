// elf_hardening.h - what a shared library's ELF headers say about its
// hardening, read from the file without loading it.
#ifndef TESTS_SUPPORT_ELF_HARDENING_H
#define TESTS_SUPPORT_ELF_HARDENING_H

#include <set>
#include <string>

namespace testing_support {

struct ElfHardening {
  bool relro = false;             // a PT_GNU_RELRO segment
  bool bindNow = false;           // DF_BIND_NOW in DT_FLAGS or DF_1_NOW in DT_FLAGS_1
  bool gnuStack = false;          // a PT_GNU_STACK segment, which sets the stack's rights
  bool executableStack = false;   // that segment asks for an executable stack
  bool textRelocations = false;   // DT_TEXTREL or DF_TEXTREL: code patched at load time
  std::set<std::string> imports;  // undefined symbols of the dynamic symbol table
};

// Throws std::runtime_error if the file is not a 64-bit ELF file.
ElfHardening ReadElfHardening(const std::string& path);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_ELF_HARDENING_H

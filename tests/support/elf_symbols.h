// elf_symbols.h - the names a shared library exports, read from its dynamic
// symbol table (.dynsym) without loading it.
#ifndef TESTS_SUPPORT_ELF_SYMBOLS_H
#define TESTS_SUPPORT_ELF_SYMBOLS_H

#include <set>
#include <string>

namespace testing_support {

// Defined global and weak symbols of default or protected visibility, code
// and data alike. Throws std::runtime_error if the file is not a 64-bit ELF.
std::set<std::string> ExportedSymbols(const std::string& path);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_ELF_SYMBOLS_H

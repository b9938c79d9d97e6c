// chronal before the host's first GetFunctionCount: the null-date day number
// is still 0, so serial 0 is day number 0, 31 December of year 0 (a leap
// year). Needs a process that has not counted yet, so it runs on its own
// and loads the library directly.
#include <cstdint>
#include <cstdio>
#include <string>

#include "addin/addin.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

int failures = 0;

#ifdef _WIN32
void* Open(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
std::string OpenError() { return "error " + std::to_string(GetLastError()); }
void* Symbol(void* lib, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
#else
void* Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
std::string OpenError() {
  const char* e = dlerror();
  return e != nullptr ? e : "unknown error";
}
void* Symbol(void* lib, const char* name) { return dlsym(lib, name); }
#endif

void Expect(const char* what, double got, double want) {
  if (got != want) {
    std::fprintf(stderr, "%s: got %g, want %g\n", what, got, want);
    ++failures;
  }
}

}  // namespace

int main() {
  void* lib = Open(CHRONAL_LIBRARY);
  if (lib == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", CHRONAL_LIBRARY, OpenError().c_str());
    return 1;
  }
  auto fn1 = [lib](const char* name) {
    return reinterpret_cast<AddinNumberFunction1>(Symbol(lib, name));  // NOLINT
  };
  const double zero = 0.0;
  double r = -1;
  fn1("VyDate_IsLeapYear")(&r, nullptr);
  Expect("IsLeapYear(null)", r, 1);
  fn1("VyDate_DaysInYear")(&r, &zero);
  Expect("DaysInYear(0)", r, 366);
  fn1("VyDate_DaysInMonth")(&r, nullptr);
  Expect("DaysInMonth(null)", r, 31);
  fn1("VyDate_WeeksInYear")(&r, nullptr);
  Expect("WeeksInYear(null)", r, 52);

  // Counting moves serial 0 to 30 December 1899, on every call alike.
  auto count = reinterpret_cast<AddinGetFunctionCount>(Symbol(lib, "GetFunctionCount"));  // NOLINT
  for (int i = 0; i < 2; ++i) {
    std::uint16_t n = 0;
    count(&n);
    Expect("GetFunctionCount", n, 7);
    fn1("VyDate_DaysInYear")(&r, nullptr);
    Expect("DaysInYear(null) after counting", r, 365);
  }
  return failures == 0 ? 0 : 1;
}

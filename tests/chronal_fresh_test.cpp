// chronal before the host's first GetFunctionCount: the null-date day number
// is still 0, so serial 0 is day number 0, 30 December of year 0 (a leap
// year). Needs a process that has not counted yet, so it runs on its own
// and loads the library directly.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "addin/addin.h"

namespace {

int failures = 0;

void Expect(const char* what, double got, double want) {
  if (got != want) {
    std::fprintf(stderr, "%s: got %g, want %g\n", what, got, want);
    ++failures;
  }
}

}  // namespace

int main() {
  void* lib = dlopen(CHRONAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", CHRONAL_LIBRARY, dlerror());
    return 1;
  }
  auto fn1 = [lib](const char* name) {
    return reinterpret_cast<AddinNumberFunction1>(dlsym(lib, name));  // NOLINT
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
  auto count = reinterpret_cast<AddinGetFunctionCount>(dlsym(lib, "GetFunctionCount"));  // NOLINT
  for (int i = 0; i < 2; ++i) {
    std::uint16_t n = 0;
    count(&n);
    Expect("GetFunctionCount", n, 7);
    fn1("VyDate_DaysInYear")(&r, nullptr);
    Expect("DaysInYear(null) after counting", r, 365);
  }
  return failures == 0 ? 0 : 1;
}

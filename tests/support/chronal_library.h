// chronal_library.h - chronal loaded through the host's path, with its seven
// functions resolved by the names its catalogue lists, and host serials of
// calendar dates computed with std::chrono (independently of chronal).
#ifndef TESTS_SUPPORT_CHRONAL_LIBRARY_H
#define TESTS_SUPPORT_CHRONAL_LIBRARY_H

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "addin/addin.h"
#include "addin/host/library.h"

namespace testing_support {

struct Chronal {
  addin::host::Library library{CHRONAL_LIBRARY};
  AddinNumberFunction3 diffWeeks = Number3("Wochen");
  AddinNumberFunction3 diffMonths = Number3("Monate");
  AddinNumberFunction3 diffYears = Number3("Jahre");
  AddinNumberFunction1 isLeapYear = Number1("IstSchaltJahr");
  AddinNumberFunction1 daysInMonth = Number1("TageImMonat");
  AddinNumberFunction1 daysInYear = Number1("TageImJahr");
  AddinNumberFunction1 weeksInYear = Number1("WochenImJahr");

  void* Entry(const char* displayName) const {
    const addin::host::Function* f = library.find(displayName);
    if (f == nullptr) throw std::runtime_error(std::string("not listed: ") + displayName);
    return f->entry;
  }
  AddinNumberFunction1 Number1(const char* name) const {
    return addin::host::EntryPoint<AddinNumberFunction1>(Entry(name));
  }
  AddinNumberFunction3 Number3(const char* name) const {
    return addin::host::EntryPoint<AddinNumberFunction3>(Entry(name));
  }
};

// The host's serial of a date: days since 30 December 1899.
inline double Serial(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  const sys_days date = year{y} / month{m} / day{d};
  return static_cast<double>((date - sys_days{year{1899} / December / 30}).count());
}

// "2021-01-04" as a serial.
inline double Serial(const char* iso) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(iso, "%d-%u-%u", &y, &m, &d) != 3) throw std::invalid_argument(iso);
  return Serial(y, m, d);
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_CHRONAL_LIBRARY_H

// functions.h - chronal's seven function entry points, in catalogue order.
// Every date argument is a serial; a null argument's meaning is given where
// each is defined (single_date.cpp, differences.cpp).
#ifndef CHRONAL_FUNCTIONS_H
#define CHRONAL_FUNCTIONS_H

#include "addin/addin.h"

extern "C" {

ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffWeeks(double* resultSlot, const double* date1,
                                                 const double* date2, const double* mode);
ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffMonths(double* resultSlot, const double* date1,
                                                  const double* date2, const double* mode);
ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffYears(double* resultSlot, const double* date1,
                                                 const double* date2, const double* mode);
ADDIN_EXPORT void ADDIN_CALL VyDate_IsLeapYear(double* resultSlot, const double* date);
ADDIN_EXPORT void ADDIN_CALL VyDate_DaysInMonth(double* resultSlot, const double* date);
ADDIN_EXPORT void ADDIN_CALL VyDate_DaysInYear(double* resultSlot, const double* date);
ADDIN_EXPORT void ADDIN_CALL VyDate_WeeksInYear(double* resultSlot, const double* date);

}  // extern "C"

#endif  // CHRONAL_FUNCTIONS_H

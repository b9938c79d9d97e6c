// A loadable library that is no add-in: one export, none of the catalogue
// entry points.
#include "addin/addin.h"

extern "C" ADDIN_EXPORT void ADDIN_CALL NotACatalogue(double* resultSlot) { *resultSlot = 0; }

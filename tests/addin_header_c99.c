/* addin_header_c99.c - the protocol header compiles as strict C99, and the
 * catalogue entry points written in C match the header's prototypes and
 * function-pointer types. Built, never loaded: compiling is the test. */
#include "addin/addin.h"

#include <string.h>

/* C99 has no static assertions: a negative array size fails the build. */
#define C99_ASSERT(name, condition) typedef char name[(condition) ? 1 : -1]

C99_ASSERT(kind_is_one_byte, sizeof(ParamKind) == 1);
C99_ASSERT(texts_fit_their_buffer, ADDIN_CATALOGUE_BUFFER_SIZE >= 2);
C99_ASSERT(kinds_fit_their_buffer, ADDIN_KINDS_BUFFER_SIZE >= ADDIN_MAX_CALL_PARAMS);
C99_ASSERT(a_version_is_positive, ADDIN_PROTOCOL_VERSION >= 1);

static void ADDIN_CALL Half(double* resultSlot, const double* number) {
  *resultSlot = number == NULL ? 0.0 : *number / 2;
}

void ADDIN_CALL GetFunctionCount(uint16_t* functionCount) { *functionCount = 1; }

void ADDIN_CALL GetFunctionData(const uint16_t* functionIndex, char* exportName,
                                uint16_t* paramCount, ParamKind* paramKinds, char* displayName) {
  if (*functionIndex >= 1) {
    *paramCount = 0;
    exportName[0] = '\0';
    displayName[0] = '\0';
    return;
  }
  strcpy(exportName, "Half");
  strcpy(displayName, "Halb");
  *paramCount = 2;
  paramKinds[0] = ParamKind_Number;
  paramKinds[1] = ParamKind_Number;
}

void ADDIN_CALL GetParameterDescription(const uint16_t* functionIndex, const uint16_t* paramIndex,
                                        char* paramName, char* description) {
  paramName[0] = '\0';
  description[0] = '\0';
  (void)functionIndex;
  (void)paramIndex;
}

/* The prototypes and the typedefs name the same shapes. */
AddinGetFunctionCount const countEntry = GetFunctionCount;
AddinGetFunctionData const dataEntry = GetFunctionData;
AddinGetParameterDescription const descriptionEntry = GetParameterDescription;
AddinNumberFunction1 const halfEntry = Half;

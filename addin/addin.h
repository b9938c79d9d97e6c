/*
 * addin.h - the contract between a host spreadsheet and its add-in libraries.
 *
 * Every add-in exports three catalogue entry points under these exact names:
 *   GetFunctionCount, GetFunctionData, GetParameterDescription
 * and one entry point per catalogue row under the row's export name.
 * All of them are plain C functions with the ADDIN_CALL convention that take
 * only pointers and return nothing.
 *
 * The host's order of calls:
 *   1. load the library, resolve the three catalogue entry points;
 *   2. call GetFunctionCount before anything else (add-ins may prepare state);
 *   3. call GetFunctionData for each index 0..count-1 and resolve every
 *      returned export name;
 *   4. call GetParameterDescription when showing help;
 *   5. call function entry points during recalculation.
 *
 * Texts are NUL-terminated ISO 8859-1 and are copied whole into host buffers;
 * the host provides buffers large enough for the longest text an add-in names.
 *
 * This header is append-only: never renumber a kind, change an entry-point
 * shape or remove a name, since compiled add-ins and hosts depend on them.
 * Usable from C89 and C++.
 */
#ifndef ADDIN_ADDIN_H
#define ADDIN_ADDIN_H

#include <stdint.h>

/* Calling convention of every entry point: plain C, caller cleans up. */
#if defined(_WIN32) && !defined(_WIN64)
#define ADDIN_CALL __cdecl
#else
#define ADDIN_CALL
#endif

/* Marks a definition as one of the library's exports; everything else stays hidden. */
#if defined(_WIN32)
#define ADDIN_EXPORT __declspec(dllexport)
#else
#define ADDIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One byte per parameter, result first. */
typedef uint8_t ParamKind;
enum {
  ParamKind_Number = 0, /* pointer to a 64-bit IEEE 754 double */
  ParamKind_Text = 1    /* pointer to a NUL-terminated ISO 8859-1 string */
};

/* Stores the number of functions the library offers. */
typedef void(ADDIN_CALL* AddinGetFunctionCount)(uint16_t* functionCount);

/* For functionIndex < count: fills exportName and displayName, stores
 * paramCount (result included) and paramKinds[0..paramCount-1].
 * Otherwise: paramCount 0, both names empty, paramKinds untouched. */
typedef void(ADDIN_CALL* AddinGetFunctionData)(const uint16_t* functionIndex, char* exportName,
                                               uint16_t* paramCount, ParamKind* paramKinds,
                                               char* displayName);

/* Empties both buffers, then for paramIndex 0 writes the function's
 * description, for 1..paramCount-1 the parameter's name and description;
 * any other index pair leaves both empty. */
typedef void(ADDIN_CALL* AddinGetParameterDescription)(const uint16_t* functionIndex,
                                                       const uint16_t* paramIndex, char* paramName,
                                                       char* description);

/* Shapes of function entry points used by the add-ins of this project.
 * Argument pointers may be null; each function documents what null means. */
typedef void(ADDIN_CALL* AddinNumberFunction1)(double* resultSlot, const double* arg1);
typedef void(ADDIN_CALL* AddinNumberFunction3)(double* resultSlot, const double* arg1,
                                               const double* arg2, const double* arg3);
typedef void(ADDIN_CALL* AddinTextFunction1)(char* resultSlot, const char* arg1);

#ifdef __cplusplus
}
#endif

#endif /* ADDIN_ADDIN_H */

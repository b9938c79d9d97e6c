/*
 * addin.h - the contract between a host spreadsheet and its add-in libraries.
 * An add-in author needs this file and nothing else; C99 and C++.
 *
 * Every add-in exports three catalogue entry points under these exact names:
 *   GetFunctionCount, GetFunctionData, GetParameterDescription
 * and one function entry point per catalogue row under the row's export name,
 * and nothing else. All of them are plain C functions with the ADDIN_CALL
 * convention that take only pointers and return nothing.
 *
 * The host's order of calls:
 *   1. load the library, resolve the three catalogue entry points;
 *   2. call GetFunctionCount before anything else (add-ins may prepare state);
 *   3. call GetFunctionData for each index 0..count-1 and resolve every
 *      returned export name;
 *   4. call GetParameterDescription when showing help;
 *   5. call function entry points during recalculation.
 *
 * Parameters: parameter 0 is the result, 1..paramCount-1 the arguments in
 * formula order; paramCount counts the result. Indices are unsigned 16-bit.
 *
 * Texts (names, descriptions, Text arguments and results) are NUL-terminated
 * ISO 8859-1, one byte per character. An add-in copies a text whole into a
 * host buffer: there is no length argument and no truncation, so what a host
 * promises below is what an add-in may write.
 *
 * Buffers, all owned by the host; an add-in keeps no pointer after returning:
 *   exportName, displayName, paramName, description:
 *     ADDIN_CATALOGUE_BUFFER_SIZE bytes each, the NUL included.
 *   paramKinds: ADDIN_KINDS_BUFFER_SIZE bytes, so paramCount is at most that.
 *   a Text result: at least ADDIN_TEXT_RESULT_SIZE bytes, and at least the
 *     length of the longest Text argument of the call plus one; a function
 *     whose result can be longer than both must cut it short itself.
 *
 * Calls:
 *   - The result pointer is never null. An argument pointer is null when the
 *     argument is missing (an empty cell, a formula that leaves it out); each
 *     function defines and documents the value it then assumes.
 *   - A host calls functions of up to ADDIN_MAX_CALL_PARAMS parameters, the
 *     result included; a longer function is listed but cannot be called.
 *   - No entry point reports an error: no return value, no error code, no
 *     exception may leave it. A function stores a result for every input.
 *
 * Threads: a host calls the catalogue entry points from one thread, one at a
 * time. Function entry points may run on several recalculation threads at
 * once, the same function too, and alongside a catalogue call; module-wide
 * state they read must be constant or atomic.
 *
 * This header is append-only: never renumber a kind, change a constant, an
 * entry-point shape or remove a name, since compiled add-ins and hosts depend
 * on them. Additions are labelled with the ADDIN_PROTOCOL_VERSION that
 * introduced them and raise it by one.
 */
#ifndef ADDIN_ADDIN_H
#define ADDIN_ADDIN_H

#include <stdint.h>

/* Version 1 is everything below up to the first later label. */
#define ADDIN_PROTOCOL_VERSION 2

/* Bytes of each catalogue text buffer, the terminating NUL included. */
#define ADDIN_CATALOGUE_BUFFER_SIZE 256
/* Bytes of the paramKinds buffer; no function has more parameters. */
#define ADDIN_KINDS_BUFFER_SIZE 256
/* Least bytes of a Text result buffer, the NUL included (see above). */
#define ADDIN_TEXT_RESULT_SIZE 256
/* Most parameters, the result included, of a function a host calls. */
#define ADDIN_MAX_CALL_PARAMS 8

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

/* Stores the number of functions the library offers. May run again later
 * and then stores the same number. */
typedef void(ADDIN_CALL* AddinGetFunctionCount)(uint16_t* functionCount);
ADDIN_EXPORT void ADDIN_CALL GetFunctionCount(uint16_t* functionCount);

/* For functionIndex < count: fills exportName and displayName, stores
 * paramCount (result included, at least 1) and paramKinds[0..paramCount-1].
 * Otherwise: paramCount 0, both names empty, paramKinds untouched. */
typedef void(ADDIN_CALL* AddinGetFunctionData)(const uint16_t* functionIndex, char* exportName,
                                               uint16_t* paramCount, ParamKind* paramKinds,
                                               char* displayName);
ADDIN_EXPORT void ADDIN_CALL GetFunctionData(const uint16_t* functionIndex, char* exportName,
                                             uint16_t* paramCount, ParamKind* paramKinds,
                                             char* displayName);

/* Empties both buffers, then for paramIndex 0 writes the function's
 * description, for 1..paramCount-1 the parameter's name and description;
 * any other index pair leaves both empty. */
typedef void(ADDIN_CALL* AddinGetParameterDescription)(const uint16_t* functionIndex,
                                                       const uint16_t* paramIndex, char* paramName,
                                                       char* description);
ADDIN_EXPORT void ADDIN_CALL GetParameterDescription(const uint16_t* functionIndex,
                                                     const uint16_t* paramIndex, char* paramName,
                                                     char* description);

/* A function entry point takes one pointer per parameter, each of its kind:
 * double* for a Number, char* for a Text; arguments are pointers to const.
 * The shapes used by the add-ins of this project: */
typedef void(ADDIN_CALL* AddinNumberFunction1)(double* resultSlot, const double* arg1);
typedef void(ADDIN_CALL* AddinNumberFunction3)(double* resultSlot, const double* arg1,
                                               const double* arg2, const double* arg3);
typedef void(ADDIN_CALL* AddinTextFunction1)(char* resultSlot, const char* arg1);

/* Version 2: add-ins built as WebAssembly modules (wasm32).
 *
 * A host outside the module can pass only addresses in the module's linear
 * memory, so the module exports that memory as "memory" and one entry point
 * more, AddinScratch, and nothing else besides the names above; it imports
 * nothing beyond what WASI's libc needs, and has no start function to call.
 *
 * AddinScratch(bytes) returns the address of an area of at least `bytes`
 * bytes, aligned to 16, where the host places every pointer of a call: the
 * catalogue buffers, the result slot, the arguments. The area belongs to the
 * host; the add-in never reads or writes it but through the pointers of a
 * call. Each call of AddinScratch may move the area, growing the memory, and
 * the contents need not survive; it returns 0 when the memory cannot grow.
 * A module runs on one thread, so one area serves every call. */
typedef void*(ADDIN_CALL* AddinScratchFunction)(uint32_t bytes);
#if defined(__wasm__)
ADDIN_EXPORT void* ADDIN_CALL AddinScratch(uint32_t bytes);
#endif

#ifdef __cplusplus
}
#endif

#endif /* ADDIN_ADDIN_H */

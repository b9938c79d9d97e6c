// os.cpp - the operating system's part of the host: the one file per
// platform behind os.h.
#include "os.h"

#ifdef _WIN32
#include "windows/os.inc"
#else
#include "unix/os.inc"
#endif

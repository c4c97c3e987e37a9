// What the station (src/) and the experiments (experiments/) never call themselves: the
// build puts this header before each of their sources (-include, cmake/libraries.cmake), and a
// call of one of these functions, std:: or global, is an error that names what to use instead.
//
//   getenv  the program's settings are read once, in app/, and handed down
//   fopen   platform/machine/host_file.h (a regular file only, never waited on, read to a
//   open    bound, made for writing without following a link)
//   exit    pc::exit (platform/machine/pc.h), which ends the program as the PC's exit did
//
// The declarations come before the C library's own, so that the library's declarations and
// the std:: names made from them carry the mark. They are glibc's (the desktop builds, gcc or
// clang); elsewhere (the page's libc) the header marks nothing. tests/check_layering.sh tries it
// on planted calls and reads the sources for such calls as well.
#pragma once

#if __has_include(<features.h>)
#include <features.h>
#endif

#if defined(__GLIBC__) && defined(__cplusplus)

#define FUELSIM_FORBIDDEN(instead) __attribute__((__unavailable__(instead)))

struct _IO_FILE;

extern "C" {
char* getenv(const char*) noexcept FUELSIM_FORBIDDEN("settings are read in app/ and handed down");
_IO_FILE* fopen(const char*, const char*)
    FUELSIM_FORBIDDEN("files are opened through platform/machine/host_file.h");
int open(const char*, int, ...)
    FUELSIM_FORBIDDEN("files are opened through platform/machine/host_file.h");
[[noreturn]] void exit(int) noexcept FUELSIM_FORBIDDEN("the program ends through pc::exit");
}

#undef FUELSIM_FORBIDDEN

#endif

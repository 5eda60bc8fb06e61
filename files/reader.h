// The token reader as the track file readers use it: one open file with its
// own line count, pending-line flag and last token, and the checked reads of
// the three token classes. Shared by the type file and scene file readers,
// used by nothing outside files/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "files/files.h"

struct fileclose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Closed on every way out, a trackerror thrown mid-read included.
using fileptr = std::unique_ptr<std::FILE, fileclose>;

// Opens a track file for reading when it is a regular file, else gives
// null. Anything else (a directory, a FIFO, a terminal, another device, a
// pipe as /dev/stdin) could block in the open or in the first read, or
// never end: it is refused as a file that cannot be opened, before any
// byte is read.
std::FILE* openregular(const char* path);

struct trackreader {
    const char* name;  // as the caller opened it, character for character
    fileptr file;      // null when the file could not be opened
    int line = 1;      // line of the token last read
    int sem2 = 0;      // pending-line flag
    tokenbuf token{};  // token last read

    explicit trackreader(const char* path) : name(path), file(openregular(path)) {}

    int next() { return fisgetw(file.get(), token, line, sem2); }
    // The end of the file has been reached: every further token is empty.
    bool exhausted() const { return std::feof(file.get()) != 0; }

    // The next token, checked as an integer that fits a signed 32-bit int.
    int32_t integer();
    // The next token, checked as a number (an integer is one too), as a
    // decimal floating-point number.
    double number();
    // The next token, checked as a word.
    const char* word();
};

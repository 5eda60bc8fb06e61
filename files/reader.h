// The token reader as the track file readers use it: one open file with its
// own line count, pending-line flag and last token, and the checked reads of
// the three token classes. Shared by the type file and scene file readers;
// outside files/ only the track checker's token scan reads a track through
// it (tools/contract/scan.cpp), so that it sees the tokens the readers see.
#pragma once

#include <cstdint>
#include <cstdio>

#include "files/files.h"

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

/*
 * Gives a fuzz target one temporary directory and writes input parts by name relative to the
 * current directory, so the caller enters workdir() before calling writepart.
 */
#include "tools/fuzz/workdir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "files/files.h"

namespace {

std::filesystem::path work;  // made at start-up, removed at exit

void removework()
{
    // With an error code, a failed removal cannot throw out of the exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}

}  // namespace

void makeworkdir(const char* target)
{
    // mkdtemp overwrites the six X's in place, so the string must be writable.
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(target) + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    work = pattern;
    std::atexit(removework);
}

const std::filesystem::path& workdir()
{
    return work;
}

void writepart(const std::string& name, std::string_view bytes)
{
    std::FILE* f = std::fopen(name.c_str(), "wb");
    // An empty part passes, 0 bytes of 0, and leaves an empty file.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(name.c_str());
        std::abort();
    }
    std::fclose(f);
}

void checkmessage(const std::string& message)
{
    std::string_view text = message;
    // Drops one closing pair only; a second stays in the comparison.
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    if (printable(text) != text) {
        std::fprintf(stderr, "a control byte in the message: %s\n", printable(message).c_str());
        std::abort();
    }
}

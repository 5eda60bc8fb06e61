// What the fuzz targets share: a directory of the process's own that each
// input is written into, removed at exit, and the check of a refusal's
// message.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Makes the work directory in the temporary directory, named after the
// target, to be removed at exit; aborts when it cannot. Called once, from
// LLVMFuzzerInitialize.
void makeworkdir(const char* target);
const std::filesystem::path& workdir();

// Writes `bytes` as the whole file `name`; aborts when it cannot.
void writepart(const std::string& name, std::string_view bytes);

// A refusal's message may end in a carriage return and a line feed; any
// other control byte in it would reach the terminal, and aborts.
void checkmessage(const std::string& message);

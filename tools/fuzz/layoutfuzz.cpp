// Coverage-guided fuzz target (libFuzzer) for trackgen's layout reader.
//
// One input is a whole layout file. It goes through all that trackgen does
// with a layout short of writing files: reading it, building the track
// with its meshes and checking it with the track contract, then forming
// the text of every file. A refusal (told on standard error, which the
// fuzzer's runs close) is a clean outcome; a crash, a sanitizer report, a
// leak or a hang is a fault, and so is an accepted track whose files are
// not the track's: none, no scene command file last, a name twice.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "tools/fuzz/workdir.h"
#include "tools/trackgen/trackgen.h"

namespace {

std::string layoutpath;  // in the work directory

void fault(const char* what)
{
    std::fprintf(stderr, "an accepted layout makes no track: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    makeworkdir("layoutfuzz");
    layoutpath = (workdir() / "fuzz.layout").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    writepart(layoutpath, std::string_view(reinterpret_cast<const char*>(data), size));
    layoutplan plan;
    track t;
    if (!readlayout(layoutpath, plan) || !maketrack(t, plan))
        return 0;
    const std::vector<trackfile> files = trackfiles(t);
    if (files.empty() || files.back().name != scenename)
        fault("the scene command file is not the last file");
    std::set<std::string> names;
    for (const trackfile& f : files)
        if (!names.insert(f.name).second || f.text.empty())
            fault("a file named twice, or empty");
    return 0;
}

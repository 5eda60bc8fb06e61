// trackgen LAYOUT [-C DIR]: reads the layout file LAYOUT and writes the
// track it describes under the names that tracks/track5 gives them,
// relative to DIR (default: the current directory), then reads the track
// back with the simulator's readers and draws what they read from above as
// tracks/map.svg. Exits 1 when the layout cannot be read or a check of it
// fails (nothing is written then), a file cannot be written or the readers
// refuse the track.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/common/track.h"
#include "tools/map/map.h"
#include "tools/trackgen/trackgen.h"

namespace {

constexpr const char* mapname = "tracks/map.svg";
constexpr double mapwidth = 800;  // pixels

// Writes the file whole, up to its close (a full disk shows there); says
// so when it cannot.
bool writefile(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok)
        std::fprintf(stderr, "trackgen: cannot write %s\n", printable(path).c_str());
    return ok;
}

int generate(int argc, char** argv)
{
    const char* layout = nullptr;
    const char* out = ".";
    bool usage = false;
    for (int k = 1; k < argc; k++) {
        // An empty DIR would make tracks/ in the current directory and then
        // fail to enter it.
        if (std::strcmp(argv[k], "-C") == 0 && k + 1 < argc && *argv[k + 1] != '\0')
            out = argv[++k];
        else if (argv[k][0] != '-' && !layout)
            layout = argv[k];
        else
            usage = true;
    }
    if (usage || !layout) {
        std::fprintf(stderr, "usage: trackgen LAYOUT [-C DIR]\n");
        return 1;
    }
    layoutplan plan;
    track t;
    if (!readlayout(layout, plan) || !maketrack(t, plan))
        return 1;
    std::error_code made;
    const std::filesystem::path dir = out;
    std::filesystem::create_directories(dir / "tracks", made);
    if (!enterdir("trackgen", dir))
        return 1;
    for (const trackfile& f : trackfiles(t))
        if (!writefile(f.name, f.text))
            return 1;
    return guarded([] {
        trackdata back = readtrack(scenename);
        svgmap m;
        trackmap(m, back.objects, back.count, back.ntraffic, scenename);
        return writefile(mapname, mapsvg(m, scenename, mapwidth)) ? 0 : 1;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    return toolmain("trackgen", [&] { return generate(argc, argv); });
}

// trackgen [-C DIR]: writes the track's files under the names that
// tracks/track5 gives them, relative to DIR (default: the current
// directory), then reads the track back with the simulator's readers and
// draws what they read from above as tracks/map.svg. Exits 1 when a check of
// the layout fails (nothing is written then), a file cannot be written or
// the readers refuse the track.
#include <unistd.h>

#include <cerrno>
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

bool writefile(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "trackgen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool indir = argc == 3 && std::strcmp(argv[1], "-C") == 0;
    if (argc != 1 && !indir) {
        std::fprintf(stderr, "usage: trackgen [-C DIR]\n");
        return 1;
    }
    track t;
    if (!maketrack(t))
        return 1;
    std::error_code made;
    const std::filesystem::path dir = indir ? argv[2] : ".";
    std::filesystem::create_directories(dir / "tracks", made);
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "trackgen: cannot enter '%s': %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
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

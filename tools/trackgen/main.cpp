// trackgen [DIR [MAP]]: writes the track's files into DIR (default tracks),
// under the names that tracks/track5 gives them with DIR for tracks/, and
// the map to MAP (default DIR/map.svg). Exits 1 when a check of the layout
// fails (nothing is written then) or a file cannot be written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/trackgen/trackgen.h"

namespace {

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
    if (argc > 3) {
        std::fprintf(stderr, "usage: trackgen [DIR [MAP]]\n");
        return 1;
    }
    const std::string dir = argc > 1 ? argv[1] : "tracks";
    const std::string map = argc > 2 ? argv[2] : dir + "/map.svg";
    track t;
    if (!maketrack(t))
        return 1;
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    const std::string prefix = "tracks/";
    for (const trackfile& f : trackfiles(t))
        if (!writefile(dir + "/" + f.name.substr(prefix.size()), f.text))
            return 1;
    return writefile(map, mapsvg(t)) ? 0 : 1;
}

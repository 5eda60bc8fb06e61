// qvmap: a track seen from above, as an SVG file: road pieces by type, the
// traffic lanes, obstacles, teleporters with where they lead, the start.
// Messages, a track's refusal included, go to standard error.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/common/track.h"
#include "tools/map/map.h"

namespace {

constexpr double defaultwidth = 800;  // pixels across the drawing
constexpr int usageerror = 2;

constexpr const char* usage =
    "usage: qvmap [-C DIR] [-o FILE] [-w PIXELS] [SCENE]\n"
    "Draws the track of scene command file SCENE (default tracks/track5, read\n"
    "relative to DIR, default the current directory) from above as SVG.\n"
    "  -o FILE    write the map to FILE (default: standard output)\n"
    "  -w PIXELS  width of the drawing (default 800)\n";

int badusage(const char* why)
{
    std::fprintf(stderr, "qvmap: %s\n%s", why, usage);
    return usageerror;
}

int drawmap(int argc, char** argv)
{
    std::string dir, out;
    double width = defaultwidth;
    int c;
    while ((c = getopt(argc, argv, "C:o:w:h")) != -1) {
        // An empty name would leave -C unused; no file is named "".
        if ((c == 'C' || c == 'o') && *optarg == '\0')
            return badusage(c == 'C' ? "an empty name for -C" : "an empty name for -o");
        switch (c) {
        case 'C':
            dir = optarg;
            break;
        case 'o':
            if (!absolutepath("qvmap", optarg, out))
                return 1;
            break;
        case 'w':
            if (!svgwidth(optarg, width))
                return badusage(svgwidthrule);
            break;
        case 'h':
            std::fputs(usage, stdout);
            return 0;
        default:
            return badusage("unknown option");
        }
    }
    if (argc - optind > 1)
        return badusage("one scene command file at most");
    const std::string scene = optind < argc ? argv[optind] : "tracks/track5";
    if (!dir.empty() && !enterdir("qvmap", dir))
        return 1;

    // A track's refusal goes to standard error: standard output may be the
    // map.
    int status = 1;
    const std::string failure = failureof([&] {
        trackdata t = readtrack(scene.c_str());
        svgmap m;
        trackmap(m, t.objects, t.count, t.ntraffic, scene.c_str());
        status = writesvg(mapsvg(m, scene, width), out, "qvmap") ? 0 : 1;
    });
    std::fputs(failure.c_str(), stderr);
    return failure.empty() ? status : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return toolmain("qvmap", [&] { return drawmap(argc, argv); });
}

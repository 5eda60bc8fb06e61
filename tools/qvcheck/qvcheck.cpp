// qvcheck: checks a track against the contract the simulator relies on and
// reports every problem found, each with its file and line or object.
// The track is read with the simulator's own readers first, so that their
// refusals come as the simulator gives them (and end the check, status 1).
// Errors make the exit status 1; warnings do not.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/common/track.h"
#include "tools/contract/contract.h"

namespace {

constexpr int usageerror = 2;

constexpr const char* usage =
    "usage: qvcheck [-C DIR] [SCENE]\n"
    "Checks the track of scene command file SCENE (default tracks/track5, read\n"
    "relative to DIR, default the current directory) and reports every problem.\n"
    "Exit status 0 without errors, 1 with errors (warnings do not count).\n";

int check(int argc, char** argv)
{
    std::string dir;
    int opt;
    while ((opt = getopt(argc, argv, "C:h")) != -1) {
        if (opt == 'C' && *optarg == '\0') {
            // It would leave -C unused and check the current directory.
            std::fprintf(stderr, "qvcheck: an empty name for -C\n%s", usage);
            return usageerror;
        } else if (opt == 'C') {
            dir = optarg;
        } else if (opt == 'h') {
            std::fputs(usage, stdout);
            return 0;
        } else {
            std::fputs(usage, stderr);
            return usageerror;
        }
    }
    if (argc - optind > 1) {
        std::fprintf(stderr, "qvcheck: one scene command file at most\n%s", usage);
        return usageerror;
    }
    const std::string scene = optind < argc ? argv[optind] : "tracks/track5";
    if (!dir.empty() && !enterdir("qvcheck", dir))
        return 1;

    const scanned scan = scantrack(scene);
    auto print = [](const findings& f) {
        for (const finding& x : f)
            std::printf("%s\n", describe(x).c_str());
    };
    return guarded([&] {
        trackdata t;
        try {
            t = readtrack(scene.c_str());
        } catch (const trackerror&) {
            // What the scan found, the counts last, next to the reader's
            // refusal, which ends the check as it ends the simulator.
            print(scan.found);
            print(scan.counts);
            throw;
        }
        findings f = checktrack(viewof(t, scene));
        f.insert(f.end(), scan.found.begin(), scan.found.end());
        f.insert(f.end(), scan.counts.begin(), scan.counts.end());
        print(f);
        const int errors = countof(f, level::error), warnings = countof(f, level::warning);
        std::printf("%s: %d error%s, %d warning%s\n", printable(scene).c_str(), errors,
                    errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
        return errors > 0 ? 1 : 0;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    return toolmain("qvcheck", [&] { return check(argc, argv); });
}

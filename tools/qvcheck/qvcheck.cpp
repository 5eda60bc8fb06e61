// qvcheck: checks a track against the contract the simulator relies on and
// reports every problem found, each with its file and line or object.
// The track is read with the simulator's own readers first, so that their
// refusals come as the simulator gives them (and end the check, status 1).
// Errors make the exit status 1; warnings do not.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "road/road.h"
#include "tools/common/track.h"
#include "tools/contract/contract.h"

namespace {

constexpr int usageerror = 2;

constexpr const char* usage =
    "usage: qvcheck [-C DIR] [SCENE]\n"
    "Checks the track of scene command file SCENE (default tracks/track5, read\n"
    "relative to DIR, default the current directory) and reports every problem.\n"
    "Exit status 0 without errors, 1 with errors (warnings do not count).\n";

// Every rule of the track contract over the track as read, in the order
// they are reported.
findings checktrack(const trackview& t)
{
    findings f;
    // The errors a rule adds.
    auto errorsof = [&](auto&& rule) {
        const int before = countof(f, level::error);
        rule(t, f);
        return countof(f, level::error) - before;
    };
    const int instrumenterrors = errorsof(checkinstruments);
    const int roaderrors = errorsof(checkroadtypes);
    checkjoins(t, f);
    // A teleporter whose box takes in the landing point is reported here;
    // the jumps are tried once the boxes are sound.
    if (errorsof(checkteleporters) == 0)
        for (int i = 1; i <= t.count; i++)
            if (t.objects[i].kind == KIND_OBSTACLE && t.objects[i].type == teleporter)
                if (const int partner = telepartner(t.objects, t.count, i))
                    checkjump(t, i, partner, f, false);
    const int trafficerrors = errorsof(checktrafficsetup);
    const int orbiterrors = errorsof(checkorbiters);
    checktypefiles(t, f);
    checkstart(t, f);
    checkcontact(t, f);
    checkclearance(t, f, settled);
    checkcockpit(t, f, false);
    // Lanes are only driven when the simulator takes the traffic.
    if (trafficerrors == 0 && startuprefusals(t).traffic.empty())
        checklanes(t, f);

    // Every start-up refusal of the simulator, unless a rule above has
    // told the same fault in more detail.
    const refusals r = startuprefusals(t);
    auto refused = [&](const std::string& message, bool told) {
        if (!message.empty() && !told)
            report(f, level::error, t.scene, 0, "the simulator refuses the track at start-up: %s",
                   printable(message).c_str());
    };
    refused(r.loop, instrumenterrors + orbiterrors > 0);
    refused(r.road, roaderrors > 0);
    // No rule tells a count out of range: its refusal is the traffic's own.
    refused(r.traffic, trafficerrors > 0 && r.trafficcount.empty());
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir;
    int opt;
    while ((opt = getopt(argc, argv, "C:h")) != -1) {
        if (opt == 'C') {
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
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "qvcheck: cannot enter '%s': %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }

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
        std::printf("%s: %d error%s, %d warning%s\n", scene.c_str(), errors, errors == 1 ? "" : "s",
                    warnings, warnings == 1 ? "" : "s");
        return errors > 0 ? 1 : 0;
    });
}

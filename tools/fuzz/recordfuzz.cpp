// Coverage-guided fuzz target (libFuzzer) for the recording reader of
// qvrun (tools/qvrun/recording.h).
//
// One input is a whole recording, its last 8 bytes overwritten with the
// checksum of the bytes before them, so that what a mutation changes is
// read as a sound file would be: the header, every frame and the end
// record. A recording that the reader accepts is replayed as qvrun replays
// it, on a small track of the tests' (the track files it names are not
// compared): its first frames through the frame loop with their frame
// times and events, the rest read again to the end. A refusal is a clean
// outcome when its message is printable; a crash, a sanitizer report, a
// leak or a hang is a fault, and so is a second reading of the frames that
// fails or ends early.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "tools/common/hash.h"
#include "tools/fuzz/workdir.h"
#include "tools/qvrun/recording.h"

namespace {

constexpr uint64_t replayed = 64;  // frames through the loop; the rest are only read

std::string recordpath;  // in the work directory
std::filesystem::path startdir;
SDL_Surface* screen = nullptr;  // opened at start-up, kept to the end

void fault(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "an accepted recording does not replay: %s %s\n", what,
                 printable(detail).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startdir = std::filesystem::current_path();
    makeworkdir("recordfuzz");
    recordpath = (workdir() / "fuzz.qvr").string();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    screen = openscreen(SDL_SWSURFACE,
                        {stderr, "recordfuzz: SDL: %s\n", "recordfuzz: SDL video mode: %s\n"});
    if (!screen)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 8) {
        const uint64_t sum = fnv1a(std::span(bytes).first(bytes.size() - 8));
        for (int k = 0; k < 8; k++)
            bytes[bytes.size() - 8 + k] = static_cast<uint8_t>(sum >> (8 * k));
    }
    writepart(recordpath,
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    recording r;
    const std::string why = readrecord(recordpath, r);
    if (!why.empty()) {
        checkmessage(why);
        return 0;
    }

    // The track is read relative to its directory, for this input alone:
    // the fuzzer's own paths (corpus, artifacts) stay relative to where it
    // was started.
    std::filesystem::current_path(FUZZTRACK);
    loopstate s;
    startup(s, trackpath);
    recordcursor c;
    recordedframe f;
    framesource step{[&f](const loopstate&, std::vector<SDL_Event>& events) { events = f.events; },
                     0};
    framerecord done;
    while (!s.quit && c.frame < replayed && nextframe(r, c, f)) {
        step.frametime = f.frametime;
        framestep(s, screen, step, done);
    }
    release(s);
    std::filesystem::current_path(startdir);
    while (nextframe(r, c, f))
        ;
    if (!r.error.empty())
        fault("a second reading failed:", r.error);
    if (c.frame != r.header.frames)
        fault("a second reading ended early at frame", std::to_string(c.frame));
    return 0;
}

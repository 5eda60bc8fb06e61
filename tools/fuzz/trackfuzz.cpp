// Coverage-guided fuzz target (libFuzzer) for the track file readers.
//
// One input is a whole track: its parts, separated by the line "%%", are
// the scene command file and up to `maxtypefiles` type files. They are
// written into a directory of this process's own as "track" and "1", "2",
// ...; the scene command file names its type files by those names, so one
// input reaches the scene reader and every kind of type file, and the same
// part may serve as several kinds. A name without a part stands for a file
// that is missing.
//
// A trackerror is a clean refusal, as long as its message holds no control
// byte but its closing line end. A crash, a sanitizer report, a leak or a
// hang is a fault, and so is a track that loads but does not hold together
// the way the loop, the renderer and the road contact rely on, or that
// holds a NaN or an infinity. Files that are not regular files (FIFOs,
// devices) cannot be made here; tests/e2e/nonregular_test.sh tries them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "road/road.h"
#include "tools/fuzz/workdir.h"

namespace {

constexpr std::string_view separator = "%%\n";
constexpr int maxtypefiles = 128;  // a whole bundled track has about a hundred
constexpr const char* scenename = "track";

std::filesystem::path startdir;
int written = 0;  // type files that the input before left in the directory

// Writes part 0 as the scene command file and parts 1.. as "1", "2", ...;
// removes the type files of the input before that this one has not.
void writetrack(std::string_view input)
{
    int part = 0;
    for (;;) {
        const size_t end = input.find(separator);
        const std::string_view bytes = input.substr(0, end);
        if (part == 0)
            writepart(scenename, bytes);
        else if (part <= maxtypefiles)
            writepart(std::to_string(part), bytes);
        part++;
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end + separator.size());
    }
    const int typefiles = std::min(part - 1, maxtypefiles);
    for (int k = typefiles + 1; k <= written; k++)
        std::remove(std::to_string(k).c_str());
    written = typefiles;
}

void fault(const char* what, int index)
{
    std::fprintf(stderr, "loaded track does not hold together: %s %d\n", what, index);
    std::abort();
}

bool finite(std::initializer_list<double> values)
{
    for (const double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// What the readers promise about a track they accept.
void checkloaded(const std::vector<objrec>& objects, int count, int ntypes)
{
    if (count < 0 || objects.size() != static_cast<size_t>(count) + 1)
        fault("object count", count);
    if (ntypes < 0 || fceglob.size() != static_cast<size_t>(ntypes) + 1 ||
        refglob.size() != fceglob.size())
        fault("type count", ntypes);
    for (int t = 1; t <= ntypes; t++) {
        const refrec& r = refglob[t];
        if (r.nfaces < 0 || fceglob[t].size() != static_cast<size_t>(r.nfaces) + 1)
            fault("face count of type", t);
        if (r.nref < 0 || r.nref > maxref)
            fault("reference points of type", t);
        for (int k = 1; k <= r.nfaces; k++) {
            const facerec& f = fceglob[t][k];
            if (!finite({f.x1, f.y1, f.z1, f.x2, f.y2, f.z2, f.x3, f.y3, f.z3}))
                fault("a vertex not finite in type", t);
        }
        for (int k = 1; k <= r.nref; k++)
            if (!finite({r.x[k], r.y[k], r.z[k]}))
                fault("a reference point not finite in type", t);
    }
    for (int i = 1; i <= count; i++) {
        const objrec& o = objects[i];
        if (o.type < 1 || o.type > ntypes)
            fault("type of object", i);
        const refrec& r = refglob[o.type];
        if (o.nfaces < 1 || o.nfaces != r.nfaces || o.nref != r.nref)
            fault("faces or points of object", i);
        for (int k = 0; k < 4; k++)
            if (!finite({o.fx[k], o.fy[k], o.fz[k]}))
                fault("a frame point not finite in object", i);
        for (int k = 1; k <= o.nref; k++)
            if (!finite({o.x[k], o.y[k], o.z[k]}))
                fault("a reference point not finite in object", i);
        if (!finite({o.xcen, o.ycen, o.zcen, o.xmin, o.ymin, o.zmin, o.xmax, o.ymax, o.zmax}))
            fault("a centre or box coordinate not finite in object", i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startdir = std::filesystem::current_path();
    makeworkdir("trackfuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inside the work directory only while the input runs: the fuzzer's own
    // paths (corpus, artifacts) stay relative to where it was started.
    std::filesystem::current_path(workdir());
    writetrack(std::string_view(reinterpret_cast<const char*>(data), size));
    int count = 0, ntypes = 0, ntraffic = 0;
    float trafspeed = 0;
    bgcolour bg{};
    try {
        // With the places recorded, as the track checker reads a track.
        sceneplaces places;
        const std::vector<objrec> objects =
            citfiscom(scenename, count, ntypes, bg, ntraffic, trafspeed, &places);
        checkloaded(objects, count, ntypes);
        if (places.objectline.size() != objects.size() ||
            places.typefiles.size() != static_cast<size_t>(ntypes) + 1)
            fault("places recorded", count);
        checkroad(objects, count, scenename);
    } catch (const trackerror& e) {
        // A refusal with its message: the clean outcome for a bad track.
        checkmessage(e.message);
    }
    freetypes();
    std::filesystem::current_path(startdir);
    return 0;
}

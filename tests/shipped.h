// The shipped tracks, for the tests that run each of them: the bundled track
// at the top of the source tree (its layout tracks/eight.layout) and every
// track under tracks/more/NAME (its layout tracks/more/NAME/NAME.layout),
// each a directory that holds tracks/track5.
#pragma once

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

struct shippedtrack {
    std::string name;
    std::filesystem::path dir;     // holds tracks/track5 and its type files
    std::filesystem::path layout;  // what trackgen makes it from
};

inline std::vector<shippedtrack> shippedtracks()
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(QUORVEX_TESTS).parent_path();
    std::vector<shippedtrack> t{{"eight", root, root / "tracks/eight.layout"}};
    std::vector<shippedtrack> more;
    std::error_code e;
    for (const fs::directory_entry& d : fs::directory_iterator(root / "tracks/more", e)) {
        const std::string name = d.path().filename().string();
        more.push_back({name, d.path(), d.path() / (name + ".layout")});
    }
    std::sort(more.begin(), more.end(),
              [](const shippedtrack& a, const shippedtrack& b) { return a.name < b.name; });
    t.insert(t.end(), more.begin(), more.end());
    return t;
}

// Shows a track by its name in the tests' messages.
inline void PrintTo(const shippedtrack& t, std::ostream* os)
{
    *os << t.name;
}

// Names the tests of each track after it.
struct shippedname {
    template <class P>
    std::string operator()(const P& info) const
    {
        return info.param.name;
    }
};

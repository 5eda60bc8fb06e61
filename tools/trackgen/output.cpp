/*
 * Turns a finished track into a list of file names and texts, leaving the disk alone. The first
 * pass makes the four texts of each type and settles which name stands for each; the scene text is
 * built afterwards because its type lines quote those names, and it comes last in the list. The
 * plan pointer must be set, and the type and object lists must hold their unused first slot, since
 * the counts subtract it.
 */
#include <map>

#include "tools/trackgen/trackgen.h"

namespace {

constexpr const char* trackdir = "tracks/";
constexpr const char* extensions[4] = {".f", ".c", ".r", ".o"};  // faces, colour, refs, orientation
constexpr const char* emptyfile = "0\n";  // no reference points, or no orientation ranges

std::string typefile(const mesh& m, int kind)
{
    // The case numbers follow the order of extensions, and the scene text lists the names in that
    // order too.
    switch (kind) {
    case 0:
        return facesfile(m);
    case 1:
        return colourfile(m);
    case 2:
        return reffile(m);
    default:
        return orientfile(m);
    }
}

}  // namespace

std::vector<trackfile> trackfiles(const track& t)
{
    std::vector<trackfile> files;
    std::vector<std::array<std::string, 4>> names(t.types.size());
    // A file whose text another type already wrote is named, not written
    // again; an empty list of points or ranges is tracks/none.
    std::map<std::string, std::string> written[4];
    for (size_t type = 1; type < t.types.size(); type++)
        for (int kind = 0; kind < 4; kind++) {
            const std::string text = typefile(t.types[type].m, kind);
            // try_emplace keeps the first name given to a text. The wheel has no reference points,
            // so it adds tracks/none.r; the needle's equal text finds that entry and adds no file.
            auto [it, fresh] = written[kind].try_emplace(
                text, trackdir + (text == emptyfile ? std::string("none") : t.types[type].name) +
                          extensions[kind]);
            if (fresh)
                files.push_back({it->second, text});
            names[type][kind] = it->second;
        }

    std::string s = "objtypes " + std::to_string(t.types.size() - 1) + "\n";
    for (size_t type = 1; type < t.types.size(); type++)
        s += names[type][0] + " " + names[type][1] + " " + names[type][2] + " " + names[type][3] +
             "\n";
    s += "\nobjects " + std::to_string(t.objects.size() - 1) + "\n";
    for (size_t i = 1; i < t.objects.size(); i++) {
        const placement& p = t.objects[i];
        s += std::to_string(p.type);
        for (const std::string& v : p.text)
            s += " " + v;
        s += " " + std::to_string(p.kind) + " " + std::to_string(p.link) + "\n";
    }
    const layoutplan& plan = *t.plan;
    s += "\nbackground " + std::to_string(plan.background[0]) + " " +
         std::to_string(plan.background[1]) + " " + std::to_string(plan.background[2]) + "\n";
    s += std::string("clfactors ") + colourfactor + " " + colourfactor + " " + colourfactor + "\n";
    if (plan.ntraffic > 0)
        s += "traffic " + std::to_string(plan.ntraffic) + " " + plan.trafspeed + "\n";
    files.push_back({scenename, s});
    return files;
}

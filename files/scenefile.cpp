#include <cstring>

#include "files/files.h"
#include "files/reader.h"

namespace {

// The background until a "background" section sets it: a pale blue sky.
constexpr int32_t defaultred = 130;
constexpr int32_t defaultgreen = 160;
constexpr int32_t defaultblue = 200;

constexpr int32_t colourcap = 255;  // largest component once the colour factors are applied

// Types 1..n, each of four files read completely, in this order, before the
// next name is read.
void readtypes(trackreader& f, int n, sceneplaces* places)
{
    // The next file name, noted where it stands when asked.
    auto name = [&](int t, int k) {
        f.next();
        if (places)
            places->typefiles[t][k] = {f.token, f.line};
        return f.token;
    };
    for (int t = 1; t <= n; t++) {
        fceglob.emplace_back(1);  // [0] unused: faces count from 1
        refglob.emplace_back();
        if (places)
            places->typefiles.emplace_back();
        std::vector<facerec>& face = fceglob[t];
        refrec& r = refglob[t];
        const char* facefile = name(t, 0);
        findnf(facefile);  // the pre-read of the two counts, then the read
        faces(face, facefile);
        // The count of the faces read, not the pre-read's: a faces file
        // rewritten in between would have the colour and orientation files
        // reach past the face array.
        r.nfaces = static_cast<int32_t>(face.size()) - 1;
        readcolor(face, r.nfaces, name(t, 1));
        const char* reffile = name(t, 2);
        r.nref = findnref(reffile);
        readref(r.x, r.y, r.z, reffile);
        ordercl(face, name(t, 3));
    }
}

std::vector<objrec> readobjects(trackreader& f, int m, int ntypes, sceneplaces* places)
{
    std::vector<objrec> objects(1);  // [0] unused: objects count from 1
    for (int i = 1; i <= m; i++) {
        const int32_t type = f.integer();
        if (places)
            places->objectline.push_back(f.line);
        if (type < 1 || type > ntypes)
            trackfail("Error: there is no object type '%d'\r\n", type);
        if (refglob[type].nfaces < 1)
            trackfail("Error: '%s' line %d - object type %d has no faces\r\n", f.name, f.line,
                      type);
        objrec o = unplaced(type, refglob[type], fceglob[type]);
        const float tx = static_cast<float>(f.number());
        const float ty = static_cast<float>(f.number());
        const float tz = static_cast<float>(f.number());
        const float az = static_cast<float>(f.number());
        const float ay = static_cast<float>(f.number());
        const float ax = static_cast<float>(f.number());
        placeat(o, tx, ty, tz, az, ay, ax);
        o.kind = f.integer();
        o.link = f.integer();
        objects.push_back(o);
    }
    return objects;
}

// A colour component times its factor in single precision, truncated
// toward zero and capped above (never below).
int32_t scaled(int32_t component, float factor)
{
    const int32_t v = ftoi(static_cast<float>(component) * factor);
    return v > colourcap ? colourcap : v;
}

}  // namespace

int identcom(const char* token)
{
    static constexpr struct {
        const char* word;
        int code;
    } keywords[] = {
        {"objtypes", SECTION_OBJTYPES},     {"objects", SECTION_OBJECTS},
        {"background", SECTION_BACKGROUND}, {"clfactors", SECTION_CLFACTORS},
        {"traffic", SECTION_TRAFFIC},       {"bkgfile", SECTION_BKGFILE},
    };
    for (const auto& k : keywords)
        if (std::strcmp(token, k.word) == 0)
            return k.code;
    return SECTION_NONE;
}

std::vector<objrec> citfiscom(const char* path, int& count, int& ntypes, bgcolour& bg,
                              int& ntraffic, float& trafspeed, sceneplaces* places)
{
    trackreader f(path);
    if (!f.file)
        trackfail("Error: File %s could not be open\r\n", path);

    fceglob.assign(1, {});  // [0] unused: types count from 1
    refglob.assign(1, {});
    int types = 0;  // the types loaded; 0 until an "objtypes" section
    bool havetypes = false;
    bool haveobjects = false;
    std::vector<objrec> objects;
    if (places) {
        places->objectline.assign(1, 0);  // [0] unused
        places->typefiles.assign(1, {});
    }
    int32_t red = defaultred, green = defaultgreen, blue = defaultblue;
    float fr = 1.0f, fg = 1.0f, fb = 1.0f;

    for (;;) {
        // A keyword ended by the end of the file or cut at the length limit
        // is looked up without a class check.
        if (f.next() == 0)
            afermex(path, f.line, f.token, TOKEN_WORD);
        const int code = identcom(f.token);
        if (code == SECTION_NONE && f.token[0] == '\0')
            break;  // the file is exhausted
        switch (code) {
        case SECTION_OBJTYPES:
            if (havetypes)
                trackfail("Error: '%s' line %d - second 'objtypes' section\r\n", path, f.line);
            havetypes = true;
            types = f.integer();
            ntypes = types;
            readtypes(f, types, places);
            break;
        case SECTION_OBJECTS:
            if (haveobjects)
                trackfail("Error: '%s' line %d - second 'objects' section\r\n", path, f.line);
            haveobjects = true;
            count = f.integer();
            objects = readobjects(f, count, types, places);
            break;
        case SECTION_BACKGROUND:
            red = f.integer();
            green = f.integer();
            blue = f.integer();
            break;
        case SECTION_CLFACTORS:
            fr = static_cast<float>(f.number());
            fg = static_cast<float>(f.number());
            fb = static_cast<float>(f.number());
            break;
        case SECTION_TRAFFIC:
            ntraffic = f.integer();
            trafspeed = static_cast<float>(f.number());
            break;
        default:
            trackfail("Error: '%s' line %d - word '%s' not recognized\r\n", path, f.line, f.token);
        }
    }
    if (!haveobjects)
        trackfail("Error: '%s' - no 'objects' section\r\n", path);

    // Once, over the whole file, wherever the "clfactors" section stood.
    for (int t = 1; t <= types; t++)
        for (int k = 1; k <= refglob[t].nfaces; k++) {
            facerec& fc = fceglob[t][k];
            fc.red = scaled(fc.red, fr);
            fc.green = scaled(fc.green, fg);
            fc.blue = scaled(fc.blue, fb);
        }
    // The low 8 bits of each component read.
    bg.red = static_cast<uint8_t>(red);
    bg.green = static_cast<uint8_t>(green);
    bg.blue = static_cast<uint8_t>(blue);
    return objects;
}

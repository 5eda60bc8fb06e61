/*
 * Runs a time trial around the frame loop: it times laps, keeps the best lap of each track with
 * its recording, and races an earlier recording as a ghost car. begintrial comes first, since it
 * sets the track key, directory and records that recordtrial uses to open a new recording, and
 * hooks lap timing and ghost placing into the loop state. Frames are drawn on the canvas from
 * trialcanvas; after each, trialframe records it, copies it to the screen and adds the clock
 * there. endtrial keeps the recording only if the run beat the best lap on record.
 */
#include "tools/qvrun/trial.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/files.h"
#include "road/road.h"
#include "tools/common/hash.h"
#include "traffic/traffic.h"

namespace {

namespace fs = std::filesystem;

// ---- The lap clock ---------------------------------------------------------

// Glyphs of 3 x 5 pixels, rows from the top, bit 2 the left column; the
// narrow ones (':' and '.') use their middle column alone.
struct glyph {
    char c;
    uint8_t rows[5];
};
constexpr glyph glyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'-', {0, 0, 7, 0, 0}}, {'L', {4, 4, 4, 4, 7}},
    {'B', {6, 5, 6, 5, 6}}, {':', {0, 2, 0, 2, 0}}, {'.', {0, 0, 0, 0, 2}},
};
constexpr int glyphscale = 2;  // screen pixels per glyph pixel
constexpr int glyphgap = 1;    // pixels between two glyphs
constexpr int spacewidth = 3;  // pixels of a space

constexpr int glyphheight = 5 * glyphscale;
constexpr int clockline = 14;  // rows from one line's top to the next
// The box must hold three lines, 2 x 14 + 10 = 38 rows, because drawclock checks only the box
// against the screen before drawing.
static_assert(clockbox.height == 2 * clockline + glyphheight);

constexpr uint8_t currentcolour[3] = {255, 255, 255};
constexpr uint8_t lastcolour[3] = {200, 200, 200};
constexpr uint8_t bestcolour[3] = {120, 230, 120};

bool narrow(char c)
{
    return c == ':' || c == '.';
}

// Draws `text` from column x, row y; returns the column after it.
int drawtext(SDL_Surface* screen, int x, int y, const std::string& text, uint16_t pixel)
{
    // Nothing is clipped here and two bytes are written per pixel, so the caller must have checked
    // the size, locked the surface and chosen a 16-bit format. A digit advances x by 3 x 2 + 1 = 7
    // pixels and a narrow glyph by 3, so "0:59.03" takes 41.
    for (const char c : text) {
        const glyph* g = std::find_if(std::begin(glyphs), std::end(glyphs),
                                      [c](const glyph& e) { return e.c == c; });
        // A character without a glyph, such as a space, only moves the column on.
        if (g == std::end(glyphs)) {
            x += spacewidth;
            continue;
        }
        const int first = narrow(c) ? 1 : 0, columns = narrow(c) ? 1 : 3;
        for (int r = 0; r < 5; r++)
            for (int k = 0; k < columns; k++) {
                // For a digit, k = 0 tests bit 2, the left column, and k = 2 tests bit 0. A narrow
                // glyph has first = 1, so its single column tests bit 1, where ':' and '.' hold
                // their dots.
                if (!(g->rows[r] >> (2 - first - k) & 1))
                    continue;
                for (int dy = 0; dy < glyphscale; dy++) {
                    auto* row = static_cast<uint8_t*>(screen->pixels) +
                                (y + r * glyphscale + dy) * screen->pitch;
                    for (int dx = 0; dx < glyphscale; dx++)
                        std::memcpy(row + 2 * (x + k * glyphscale + dx), &pixel, sizeof pixel);
                }
            }
        x += columns * glyphscale + glyphgap;
    }
    return x;
}

// ---- Best laps ---------------------------------------------------------------

constexpr const char* recordsname = "records";
constexpr const char* recordshead = "quorvex records ";
constexpr size_t longestline = 8192;  // bytes of a records line, its line feed included
constexpr size_t mostrecords = 100000;
constexpr uint64_t mostnumber = 999999999;  // of a recording's name

std::string recordspath(const std::string& dir)
{
    return dir + "/" + recordsname;
}

std::string hex(uint64_t v, int digits)
{
    // Room for 16 digits, the most that 64 bits need, and the terminator; `digits` must not exceed
    // 16.
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
    return text;
}

// A number of exactly `digits` lower-case hexadecimal digits.
bool readhex(const std::string& text, int digits, uint64_t& v)
{
    // The exact length and digit set give each value one spelling and keep out the signs, spaces
    // and "0x" that strtoull would accept.
    if (text.size() != static_cast<size_t>(digits) ||
        text.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    v = std::strtoull(text.c_str(), nullptr, 16);
    return true;
}

// The recording's name for `track` and number n: "KEY.N.qvr".
std::string nameof(uint64_t track, uint64_t n)
{
    return hex(track, 16) + "." + std::to_string(n) + ".qvr";
}

// The number N of a recording name "KEY.N.qvr" of `track`, 0 for another.
uint64_t numberof(const std::string& name, uint64_t track)
{
    const std::string head = hex(track, 16) + ".", tail = ".qvr";
    // Using <= demands at least one character between head and tail, so n[0] below exists.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string n = name.substr(head.size(), name.size() - head.size() - tail.size());
    // A leading zero is refused, which leaves 0 free to mean "not such a name": KEY.7.qvr gives 7,
    // KEY.07.qvr gives 0. Nine digits at most cannot overflow.
    if (n.size() > std::to_string(mostnumber).size() ||
        n.find_first_not_of("0123456789") != std::string::npos || n[0] == '0')
        return 0;
    return std::strtoull(n.c_str(), nullptr, 10);
}

// One track's line, without its line feed; false when it is not one.
bool parserecord(const std::string& line, bestlap& r)
{
    // Only the first three spaces separate fields, so a directory may contain spaces itself. After
    // a failed search, npos + 1 wraps to 0 and the next search starts over: with a single space, b
    // is npos but c finds that space again, so all three need testing.
    const size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
        return false;
    uint64_t bits = 0;
    if (!readhex(line.substr(0, a), 16, r.track) ||
        !readhex(line.substr(a + 1, b - a - 1), 8, bits))
        return false;
    // The time is stored as its bits, not as decimal text, so it comes back exactly and later
    // comparisons of laps are exact: 1.5 s is 3fc00000.
    r.time = std::bit_cast<float>(static_cast<uint32_t>(bits));
    r.recording = line.substr(b + 1, c - b - 1);
    r.dir = line.substr(c + 1);
    // The recording's name is later joined to the data directory and the file may be unlinked, so
    // only a name of the form that nameof makes for this same track is accepted.
    return r.time > 0 && std::isfinite(r.time) && numberof(r.recording, r.track) != 0 &&
           !r.dir.empty();
}

// Whether anything, a dangling link included, has the name `path`.
bool present(const std::string& path)
{
    // symlink_status looks at the link itself rather than its target, and the error_code form does
    // not throw.
    std::error_code e;
    return fs::exists(fs::symlink_status(path, e));
}

// Renames the records file `path` beside it with one line of warning.
void setaside(const std::string& path, const std::string& why)
{
    std::string aside;
    // The first free number is taken because rename would replace an existing file of that name.
    // `why` completes a sentence that begins with the path.
    for (int n = 1;; n++) {
        aside = path + ".aside." + std::to_string(n);
        if (!present(aside))
            break;
    }
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        std::fprintf(stderr, "qvrun: %s %s; it cannot be set aside: %s\n", quotepath(path).c_str(),
                     why.c_str(), std::strerror(errno));
    else
        std::fprintf(stderr, "qvrun: %s %s: set aside as %s\n", quotepath(path).c_str(),
                     why.c_str(), quotepath(aside).c_str());
}

// Reads the records file at `path`: "" when it is sound, else why not.
std::string parserecords(std::FILE* f, std::vector<bestlap>& records)
{
    // On a failure `records` may already hold the lines before the bad one; readrecords clears it.
    // A file with no lines at all counts as sound and empty.
    char text[longestline];
    for (int line = 1; std::fgets(text, sizeof text, f); line++) {
        const size_t n = std::strlen(text);
        const std::string at = "is damaged in line " + std::to_string(line);
        if (n == 0 || text[n - 1] != '\n')  // too long, cut short, or holding a NUL
            return at;
        const std::string content(text, n - 1);
        if (line == 1) {
            if (content.compare(0, std::strlen(recordshead), recordshead) != 0)
                return "is not a records file";
            const std::string version = content.substr(std::strlen(recordshead));
            // The version is compared as text, so a spelling such as "01" is refused as well.
            if (version != std::to_string(recordsversion))
                return "is a records file of format version " + printable(version) +
                       "; this qvrun reads version " + std::to_string(recordsversion);
            continue;
        }
        // A second line for the same track counts as damage, since recordof would only ever find
        // the first. The limit on records also bounds this scan, which grows with the square of
        // their number.
        bestlap r;
        if (!parserecord(content, r) || records.size() >= mostrecords ||
            std::any_of(records.begin(), records.end(),
                        [&r](const bestlap& o) { return o.track == r.track; }))
            return at;
        records.push_back(r);
    }
    // fgets returns null for a read error as well as at the end of the file; only ferror tells
    // them apart.
    if (std::ferror(f))
        return std::string("cannot be read: ") + std::strerror(errno);
    return "";
}

// The line of the trial's track in its records; end() when it has none.
std::vector<bestlap>::iterator recordof(timetrial& t)
{
    // The iterator holds only until the records are added to or replaced.
    return std::find_if(t.records.begin(), t.records.end(),
                        [&t](const bestlap& r) { return r.track == t.track; });
}

// ---- The ghost -------------------------------------------------------------------

// The ghost car's faces, alternately in two colours that no traffic car
// wears.
constexpr int32_t ghostcolours[2][3] = {{255, 255, 255}, {255, 40, 200}};

// A frame source that feeds a recording's frame `f`.
framesource recordsource(const recordedframe& f)
{
    // The lambda keeps a reference to `f`, so the source must not outlive that frame or be used
    // after it is overwritten.
    return {[&f](const loopstate&, std::vector<SDL_Event>& events) { events = f.events; },
            f.frametime};
}

// Runs frame `f` of a recording on `s`, not drawn.
void runrecorded(loopstate& s, const recordedframe& f)
{
    // What the step leaves in `done` is dropped: the ghost needs only the new loop state.
    framerecord done;
    framestep(s, nullptr, recordsource(f), done);
}

// The ghost's type: car type 26 moved so that its origin is the driver's
// eye (eyeheight above the lane, halfway along the car), in its colours.
int addghosttype()
{
    // Copies, so that the traffic's own car type keeps its shape and colours. Entry 0 of the faces
    // is not a face: the loops run from 1.
    std::vector<facerec> faces = fceglob[firstcartype];
    refrec refs = refglob[firstcartype];
    float zlo = faces.size() > 1 ? faces[1].z1 : 0, zhi = zlo;
    for (size_t j = 1; j < faces.size(); j++)
        for (const float z : {faces[j].z1, faces[j].z2, faces[j].z3})
            zlo = std::min(zlo, z), zhi = std::max(zhi, z);
    // With z from 2 to 12, zmid is 7 and the car then reaches from -5 to 5. Taking eyeheight off
    // every x lets the origin follow the recorded driver's eye.
    const float zmid = (zlo + zhi) / 2;
    for (size_t j = 1; j < faces.size(); j++) {
        facerec& f = faces[j];
        f.x1 -= eyeheight, f.x2 -= eyeheight, f.x3 -= eyeheight;
        f.z1 -= zmid, f.z2 -= zmid, f.z3 -= zmid;
        const int32_t* colour = ghostcolours[j % 2];
        f.red = colour[0], f.green = colour[1], f.blue = colour[2];
    }
    // The reference points, numbered from 1 to nref, must move by the same amounts as the faces,
    // or the two would no longer describe one car.
    for (int k = 1; k <= refs.nref; k++)
        refs.x[k] -= eyeheight, refs.z[k] -= zmid;
    // Both tables are indexed by type number, so an entry goes into each; the index returned is
    // that of the new last entry.
    fceglob.push_back(std::move(faces));
    refglob.push_back(refs);
    return static_cast<int>(fceglob.size()) - 1;
}

// A point of the ghost run's camera space in the live one, through the
// piece both runs hold.
point3 carried(const objrec& live, const objrec& ghost, point3 p)
{
    // `ghost` and `live` must be the same piece as each run sees it: the point becomes coordinates
    // local to the piece, which do not depend on either camera, and is then placed from the live
    // piece.
    const point3 l = tolocal(ghost, p);
    return placedpoint(live, l.x, l.y, l.z);
}

}  // namespace

std::string laptext(float seconds)
{
    // Rounding to hundredths comes before the split into minutes and seconds, so a carry reaches
    // the minutes: 59.996 becomes "60.00" and then 1:00.00, not 0:60.00. The cap keeps the text at
    // 99:59.99 or below.
    char whole[32];
    std::snprintf(whole, sizeof whole, "%1.2f", std::min(seconds, 5999.99f));
    const long secs = std::strtol(whole, nullptr, 10);
    const char* hundredths = std::strchr(whole, '.') + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%s", secs / 60, secs % 60, hundredths);
    return text;
}

void drawclock(SDL_Surface* screen, const lapclock& c)
{
    // drawtext would write outside a smaller screen, so such a screen gets no clock.
    if (screen->w < clockbox.left + clockbox.width || screen->h < clockbox.top + clockbox.height)
        return;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0)
        return;
    // A negative time stands for one that does not exist yet and shows as dashes.
    const auto time = [](float t) { return t < 0 ? std::string("-:--.--") : laptext(t); };
    const struct {
        const char* label;
        float t;
        const uint8_t* colour;
    } lines[3] = {
        {" ", c.current, currentcolour}, {"L", c.last, lastcolour}, {"B", c.best, bestcolour}};
    for (int k = 0; k < 3; k++) {
        const uint16_t pixel = static_cast<uint16_t>(
            SDL_MapRGB(screen->format, lines[k].colour[0], lines[k].colour[1], lines[k].colour[2]));
        const int y = clockbox.top + k * clockline;
        const int x = drawtext(screen, clockbox.left, y, lines[k].label, pixel);
        drawtext(screen, x + spacewidth, y, time(lines[k].t), pixel);
    }
    // The lock must be released before SDL_UpdateRect is called.
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    // The whole screen: sdl12-compat shows an update of part of it only
    // when it next pumps the events, and no sooner than a display refresh
    // after it last showed the screen.
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

// `best` is the time on record, negative for none, and is lowered by any faster lap of this run.
// With 62.5 on record and laps of 63.1 and 61.9, last and best both show 61.9. The trial's own
// record is left alone, as endtrial still compares against it.
lapclock clockof(float framestart, const laptimer& t, float best)
{
    lapclock c;
    if (t.timing)
        c.current = framestart - t.lapstart;
    if (!t.laps.empty())
        c.last = t.laps.back();
    c.best = best;
    for (const float lap : t.laps)
        if (c.best < 0 || lap < c.best)
            c.best = lap;
    return c;
}

uint64_t trackkey(const std::vector<trackfile>& files)
{
    // The zero byte ends each name and the numbers go in low byte first, so the key does not
    // depend on the machine's byte order. The order of the files counts. The key is part of the
    // records and of recording names, so any change to this mix would orphan those already kept.
    uint64_t h = fnvoffset;
    for (const trackfile& f : files) {
        std::vector<uint8_t> bytes(f.name.begin(), f.name.end());
        bytes.push_back(0);
        for (const uint64_t v : {f.size, f.hash})
            for (int k = 0; k < 8; k++)
                bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
        h = fnv1a(bytes, h);
    }
    return h;
}

std::string recordsdir()
{
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks, and HOME
    // is tried instead. An empty result means that no best laps are kept.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/quorvex";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.local/share/quorvex";
    return "";
}

std::vector<bestlap> readrecords(const std::string& dir)
{
    const std::string path = recordspath(dir);
    std::vector<bestlap> records;
    const fileptr f(openregular(path.c_str()));
    if (!f) {
        // No file at all is the normal first run and gives an empty list without a word. Something
        // unusable under the name is moved away, so that the next writerecords does not replace
        // it.
        if (present(path))
            setaside(path, "is not a regular file that can be read");
        return records;
    }
    const std::string why = parserecords(f.get(), records);
    if (!why.empty()) {
        // All or nothing: the good lines before a damaged one are dropped too, and remain in the
        // file set aside.
        records.clear();
        setaside(path, why);
    }
    return records;
}

bool writerecords(const std::string& dir, const std::vector<bestlap>& records, std::string& error)
{
    const std::string path = recordspath(dir);
    const auto fail = [&](const std::string& temp) {
        // The message is built before unlink, which may change errno.
        error = "cannot write " + quotepath(path) + ": " + std::strerror(errno);
        if (!temp.empty())
            unlink(temp.c_str());
        return false;
    };
    std::error_code e;
    // An error here is not looked at: if the directory is missing, opentemp fails and reports it.
    fs::create_directories(dir, e);
    std::string temp;
    const int fd = opentemp(path, temp);
    if (fd < 0)
        return fail("");
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        // Until fdopen succeeds the descriptor belongs to this function; afterwards fclose closes
        // it with the stream.
        close(fd);
        return fail(temp);
    }
    std::fprintf(f, "%s%u\n", recordshead, recordsversion);
    for (const bestlap& r : records)
        std::fprintf(f, "%s %s %s %s\n", hex(r.track, 16).c_str(),
                     hex(std::bit_cast<uint32_t>(r.time), 8).c_str(), r.recording.c_str(),
                     printable(r.dir).c_str());
    // The fprintf results need no checks of their own, since a failed write leaves the stream's
    // error flag set. The data is synced before the rename, so that the name does not come to
    // stand for contents that are not yet on the disk.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f) && fsync(fileno(f)) == 0;
    const int saved = errno;
    // fclose stands first in the test so that it runs even when a write has failed; `saved` keeps
    // the earlier error from being overwritten by it.
    if (std::fclose(f) != 0 || !ok) {
        errno = ok ? errno : saved;
        return fail(temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        return fail(temp);
    syncdirof(path);
    return true;
}

// The number goes up by one and wraps: 7 gives 8, and 999999999 % 999999999 + 1 gives 1. It
// therefore differs from the old number, and the old recording stays intact while the new one is
// written.
std::string recordingname(uint64_t track, const bestlap* old)
{
    // Nine digits at most, as numberof reads them.
    return nameof(track, old ? numberof(old->recording, track) % mostnumber + 1 : 1);
}

void printrecords(const std::vector<bestlap>& records)
{
    for (const bestlap& r : records)
        std::printf("%9s  %s\n", laptext(r.time).c_str(), printable(r.dir).c_str());
}

std::string loadghost(ghostrun& g, const std::string& path, loopstate& s,
                      const std::vector<trackfile>& files)
{
    // addghosttype copies this type and needs at least one face after entry 0. The checks up to
    // here come before any change to the live state or the type tables.
    if (fceglob.size() <= static_cast<size_t>(firstcartype) || fceglob[firstcartype].size() < 2)
        return "the track has no car type " + std::to_string(firstcartype) +
               " to draw a ghost with";
    std::string error = readrecord(path, g.rec);
    if (!error.empty())
        return error;
    error = sametrack(g.rec.header, files);
    if (!error.empty())
        return quotepath(path) + " was recorded on other track files: " + error;

    // The whole run once, for its laps and where each begins.
    loopstate base = s;
    // The copy must not call the live run's hooks or show an extra object while it replays the
    // recording.
    base.probe = {};
    base.place = {};
    base.shown = 0;
    loopstate run = base;
    laptimer t = makelaptimer(run);
    std::vector<uint64_t> starts;  // the frame that begins each lap
    std::vector<float> begins;     // the run time at its start
    recordcursor c;
    uint64_t frame = 0;
    while (nextframe(g.rec, c, g.frame)) {
        frame++;
        // timelap wants the run time at which the frame started, so it is taken before the step
        // advances it.
        const float start = run.elapsed;
        runrecorded(run, g.frame);
        timelap(t, run, start);
        // Laps finished plus the one under way is the number of laps begun. When it exceeds the
        // starts noted, this frame began a lap: two finished and a third under way against two
        // starts adds the third. Thus starts[k] and begins[k] belong to laps[k], and the last
        // start may have no finished lap.
        if (t.laps.size() + (t.timing ? 1 : 0) > starts.size()) {
            starts.push_back(frame);
            begins.push_back(t.lapstart);
        }
    }
    if (t.laps.empty())
        return quotepath(path) + " holds no lap of the circuit";
    // Of equal laps, min_element picks the first.
    const size_t best =
        static_cast<size_t>(std::min_element(t.laps.begin(), t.laps.end()) - t.laps.begin());
    g.laptime = t.laps[best];
    g.begins = begins[best];

    // Again, up to the frame that begins the best lap.
    run = std::move(base);
    // The second pass includes the frame that begins the lap: with starts[best] = 120 it runs
    // frames 1 to 120, and the state saved is the one after frame 120.
    c = recordcursor{};
    for (frame = 0; frame < starts[best] && nextframe(g.rec, c, g.frame); frame++)
        runrecorded(run, g.frame);
    // The loop state and the place in the file are taken at the same point and must be restored
    // together, or the ghost would be fed the wrong frames.
    g.start = std::move(run);
    g.startmark = markof(c);
    // placeghost compares this with 0 or a lap's start time; a negative value makes its first call
    // rewind the ghost.
    g.livelap = -1;

    g.type = addghosttype();
    g.car = unplaced(g.type, refglob[g.type], fceglob[g.type]);
    g.car.kind = KIND_SCENERY;
    // Makes room for index count + 1, where placeghost puts the car, just past the loop's own
    // objects; the count itself stays as it is.
    s.objects.resize(static_cast<size_t>(s.count) + 2);
    return "";
}

void placeghost(ghostrun& g, loopstate& s, const laptimer& t)
{
    // Cleared first, so that each early return below leaves the ghost out of this frame.
    s.shown = 0;
    g.placed = false;
    if (t.first == 0)
        return;
    // tau is the time into the live lap. Before a lap has begun both values are 0, which holds the
    // ghost near the start of its own lap.
    const float tau = t.timing ? s.elapsed - t.lapstart : 0;
    const float lap = t.timing ? t.lapstart : 0;
    // Exact comparison of floats works because livelap is a copy of the same value. A new live lap
    // puts the state and the file back to the ghost's start; if the file cannot be read again, the
    // ghost is ended until the next lap.
    if (lap != g.livelap) {
        g.now = g.start;
        g.ended = !backto(g.rec, g.cursor, g.startmark);
        g.livelap = lap;
    }
    // The two runs may have different frame times, so a live frame can take none, one or several
    // ghost frames: at 0.02 s against a live 0.05 s it takes two or three. It stops once the
    // ghost's time into its lap has passed tau.
    while (!g.ended && g.now.elapsed - g.begins <= tau) {
        if (!nextframe(g.rec, g.cursor, g.frame)) {
            g.ended = true;
            break;
        }
        runrecorded(g.now, g.frame);
    }
    // A ghost that has completed its lap vanishes until the live lap ends: with a lap of 60 s it
    // is gone from tau = 60 on.
    if (g.ended || tau >= g.laptime)
        return;

    const objrec& live = s.objects[t.first];
    const objrec& ghost = g.now.objects[t.first];
    objrec& car = s.objects[static_cast<size_t>(s.count) + 1];
    // Each frame starts from the unplaced car, so positions do not build up from one frame to the
    // next.
    car = g.car;
    for (int k = 0; k <= 3; k++) {
        const point3 p = carried(live, ghost, {g.car.fx[k], g.car.fy[k], g.car.fz[k]});
        car.fx[k] = p.x, car.fy[k] = p.y, car.fz[k] = p.z;
    }
    const point3 centre = carried(live, ghost, {g.car.xcen, g.car.ycen, g.car.zcen});
    car.xcen = centre.x, car.ycen = centre.y, car.zcen = centre.z;
    g.place = origin(car);
    g.placed = true;

    // The live camera is at the origin of camera space; in the car's own coordinates it can be
    // tested against the car's box. From inside it the car is not drawn, though it still counts as
    // placed.
    const point3 viewer = tolocal(car, {0, 0, 0});
    const bool inside = viewer.x >= car.xmin && viewer.x <= car.xmax && viewer.y >= car.ymin &&
                        viewer.y <= car.ymax && viewer.z >= car.zmin && viewer.z <= car.zmax;
    // trialframe reads this as well: a frame with the ghost in it is recorded without a hash.
    s.shown = inside ? 0 : 1;
}

bool begintrial(timetrial& t, loopstate& s, const std::vector<trackfile>& files,
                const std::string& ghostfile, std::string& error)
{
    // The timer and the ghost are both set up from the state before the first frame, so this must
    // run before the loop does.
    t.laps = makelaptimer(s);
    t.track = trackkey(files);
    t.dir = recordsdir();
    if (t.dir.empty())
        std::fprintf(stderr, "qvrun: neither XDG_DATA_HOME nor HOME is set: no best laps kept\n");
    else
        t.records = readrecords(t.dir);
    const auto mine = recordof(t);
    if (mine != t.records.end())
        t.best = mine->time;
    if (!ghostfile.empty()) {
        // A ghost file the caller named must load or the trial does not begin; the recording of
        // the best lap below only earns a warning, and the trial goes on without a ghost.
        error = loadghost(t.ghost, ghostfile, s, files);
        if (!error.empty())
            return false;
        t.ghosted = true;
    } else if (mine != t.records.end()) {
        const std::string why = loadghost(t.ghost, t.dir + "/" + mine->recording, s, files);
        if (!why.empty())
            std::fprintf(stderr, "qvrun: the best lap on record cannot be raced: %s\n",
                         why.c_str());
        t.ghosted = why.empty();
    }
    // The hook holds `t` by reference, so the trial must stay at its address for as long as the
    // loop state may call it. Timing comes first because placeghost reads the lap start it
    // updates.
    s.place = [&t](loopstate& now) {
        timelap(t.laps, now, now.elapsed);
        if (t.ghosted)
            placeghost(t.ghost, now, t.laps);
    };
    return true;
}

void recordtrial(timetrial& t, const recordheader& header)
{
    if (t.dir.empty())
        return;
    std::error_code e;
    fs::create_directories(t.dir, e);
    const auto mine = recordof(t);
    const bestlap* old = mine != t.records.end() ? &*mine : nullptr;
    std::string why;
    if (!beginrecord(t.writer, t.dir + "/" + recordingname(t.track, old), header, why)) {
        std::fprintf(stderr, "qvrun: %s: no best laps kept\n", why.c_str());
        // From here on the trial is like one without a data directory: clock and ghost still work,
        // but nothing is kept.
        t.dir.clear();
    }
}

SDL_Surface* trialcanvas(timetrial& t, SDL_Surface* screen)
{
    const SDL_PixelFormat& f = *screen->format;
    // Same size, depth and masks as the screen, so that trialframe can copy rows as plain bytes.
    // The trial owns the surface and the caller only borrows the pointer. Being a software
    // surface, it is read without a lock.
    t.canvas.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, f.BitsPerPixel,
                                        f.Rmask, f.Gmask, f.Bmask, f.Amask));
    if (!t.canvas)
        std::fprintf(stderr, "qvrun: SDL: %s\n", SDL_GetError());
    return t.canvas.get();
}

void trialframe(timetrial& t, const loopstate& s, SDL_Surface* screen, const framerecord& done,
                float start, bool last)
{
    SDL_Surface* canvas = t.canvas.get();
    // Recording comes before the return below, so a frame that was not drawn is still recorded.
    // The hash is taken from the canvas, which never carries the clock.
    if (t.writer.file)
        recordframe(t.writer, done, s.shown ? nullptr : canvas, last);
    if (!done.drawn || (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0))
        return;
    // Only the visible bytes of a row are copied, since the two surfaces may have different
    // pitches.
    const size_t row = static_cast<size_t>(screen->w) * screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; y++)
        std::memcpy(static_cast<uint8_t*>(screen->pixels) + y * screen->pitch,
                    static_cast<const uint8_t*>(canvas->pixels) + y * canvas->pitch, row);
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    // Drawn after the unlock, because drawclock takes the lock itself.
    drawclock(screen, clockof(start, t.laps, t.best));
}

bool endtrial(timetrial& t, const loopstate& s, std::string& error)
{
    const auto fastest = std::min_element(t.laps.laps.begin(), t.laps.laps.end());
    // A lap equal to the record does not replace it. t.best still holds the time read at the
    // start, negative when there was none.
    if (!t.writer.file || fastest == t.laps.laps.end() || (t.best >= 0 && !(*fastest < t.best)))
        return true;  // the writer's temporary file goes with it
    // The recording gets its final name before the records mention it, and the old one is removed
    // last, so a failure at any step leaves the records file naming the recording it named before.
    if (!endrecord(t.writer, s, error))
        return false;
    const std::string made = fs::path(t.writer.path).filename().string();
    auto mine = recordof(t);
    std::string old;
    // insert may move the list's storage, so `mine` takes the iterator it returns.
    if (mine == t.records.end())
        mine = t.records.insert(t.records.end(), bestlap{t.track, 0, "", ""});
    else
        old = mine->recording;
    mine->time = *fastest;
    mine->recording = made;
    mine->dir = fs::current_path().string();
    if (!writerecords(t.dir, t.records, error)) {
        // The records on disk still name the old recording, so the new one would be left with
        // nothing referring to it.
        unlink(t.writer.path.c_str());
        return false;
    }
    // The comparison keeps the new recording from being deleted should both names be the same.
    if (!old.empty() && old != made)
        unlink((t.dir + "/" + old).c_str());
    t.newbest = *fastest;
    return true;
}

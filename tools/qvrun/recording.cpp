#include "tools/qvrun/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include "tools/common/hash.h"
#include "tools/common/track.h"

namespace {

constexpr char headmagic[8] = {'Q', 'V', 'R', 'E', 'C', 'O', 'R', 'D'};
constexpr char endmagic[8] = {'Q', 'V', 'R', 'E', 'C', 'E', 'N', 'D'};
// Where the frame count stands in the header: after the magic, the
// version and the three masks.
constexpr long countoffset = 8 + 4 + 3 * 4;
constexpr size_t chunkbytes = 1 << 16;  // read at a time

// The longest frame time a run of the loop ends a frame with: what the
// millisecond counter gives at the most.
const float maxframetime = ticktime(0, UINT32_MAX);

// ---- Bytes out -------------------------------------------------------------

void put(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int k = 0; k < bytes; k++)
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void putmagic(std::vector<uint8_t>& out, const char (&magic)[8])
{
    for (const char c : magic)
        out.push_back(static_cast<uint8_t>(c));
}

void putheader(std::vector<uint8_t>& out, const recordheader& h)
{
    putmagic(out, headmagic);
    put(out, h.version, 4);
    for (const uint32_t m : h.masks)
        put(out, m, 4);
    put(out, h.frames, 8);
    put(out, h.files.size(), 4);
    for (const trackfile& f : h.files) {
        put(out, f.name.size(), 2);
        for (const char c : f.name)
            out.push_back(static_cast<uint8_t>(c));
        put(out, f.size, 8);
        put(out, f.hash, 8);
    }
}

bool iskey(uint8_t type)
{
    return type == SDL_KEYDOWN || type == SDL_KEYUP;
}

// ---- Bytes in --------------------------------------------------------------

// The most bytes a frame takes: its frame time, the most events a drain
// records, each a key, and a frame hash.
constexpr uint64_t mostframebytes = 4 + 2 + UINT16_MAX * (1 + 1 + 1 + 2 + 2 + 2) + 1 + 8;
constexpr uint64_t endbytes = 8 + 3 * 4 + 8;  // the end record

// Opens the recording at `path` into `s`, read from its start; false with
// the reason in `why`. Only a regular file is read: anything else could
// block or never end, and it is read twice.
bool openstream(const std::string& path, recordstream& s, std::string& why)
{
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0;
    s = recordstream{};
    s.file.reset(found ? openregular(path.c_str()) : nullptr);
    if (!s.file) {
        const int e = !found || S_ISREG(st.st_mode) ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
        why = "cannot read recording " + quotepath(path) + ": " +
              (e != 0 ? std::strerror(e) : "it is not a regular file");
        return false;
    }
    s.size = fstat(fileno(s.file.get()), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    s.buffer.resize(chunkbytes);
    s.sum = fnvoffset;
    return true;
}

// Moves `s` to byte `at` of its file, `sum` the hash of the bytes before it,
// to read on from there whatever ended the reads before.
bool seekstream(recordstream& s, uint64_t at, uint64_t sum)
{
    s.cut = false;
    s.failure = 0;
    if (std::fseek(s.file.get(), static_cast<long>(at), SEEK_SET) != 0) {
        s.failure = errno;
        return false;
    }
    s.buffered = s.used = 0;
    s.at = at;
    s.sum = sum;
    return true;
}

// True when the buffer holds a byte to read, refilling it when it is used
// up; false at the end of the file or on a read error.
bool fill(recordstream& s)
{
    if (s.used < s.buffered)
        return true;
    if (s.cut || s.failure != 0)
        return false;
    s.buffered = std::fread(s.buffer.data(), 1, s.buffer.size(), s.file.get());
    s.used = 0;
    if (s.buffered == 0 && std::ferror(s.file.get()))
        s.failure = errno != 0 ? errno : EIO;
    return s.buffered > 0;
}

// Reads the integers of a recording from its stream; `cut` once a read
// found too few bytes left.
struct input {
    recordstream& s;

    bool byte(uint8_t& b)
    {
        if (!fill(s)) {
            s.cut = true;
            return false;
        }
        b = s.buffer[s.used++];
        s.at++;
        s.sum = (s.sum ^ b) * fnvprime;
        return true;
    }
    uint64_t get(int n)
    {
        uint64_t v = 0;
        uint8_t b;
        for (int k = 0; k < n; k++) {
            if (!byte(b))
                return 0;
            v |= static_cast<uint64_t>(b) << (8 * k);
        }
        return v;
    }
    bool magic(const char (&m)[8])
    {
        bool same = true;
        uint8_t b;
        for (const char c : m) {
            if (!byte(b))
                return false;
            same = same && b == static_cast<uint8_t>(c);
        }
        return same;
    }
    std::string text(size_t n)
    {
        std::string t;
        uint8_t b;
        for (size_t k = 0; k < n && byte(b); k++)
            t.push_back(static_cast<char>(b));
        return t;
    }
    bool atend() { return !fill(s) && s.failure == 0; }
    bool cut() const { return s.cut; }
};

// One frame; false with `why` when it breaks the format, false with `cut`
// set when the bytes end first.
bool getframe(input& in, recordedframe& f, std::string& why)
{
    const uint32_t bits = static_cast<uint32_t>(in.get(4));
    f.frametime = std::bit_cast<float>(bits);
    const uint64_t n = in.get(2);
    f.events.clear();
    for (uint64_t k = 0; k < n && !in.cut(); k++) {
        SDL_Event e{};
        e.type = static_cast<uint8_t>(in.get(1));
        if (e.type >= SDL_NUMEVENTS && !in.cut()) {
            why = "an event of no type SDL has (" + std::to_string(e.type) + ")";
            return false;
        }
        if (iskey(e.type)) {
            e.key.type = e.type;
            e.key.state = static_cast<uint8_t>(in.get(1));
            e.key.keysym.scancode = static_cast<uint8_t>(in.get(1));
            // Read as a number first: SDLKey holds only the symbols SDL has.
            const uint64_t sym = in.get(2);
            if (sym >= SDLK_LAST && !in.cut()) {
                why = "a key of no symbol SDL has (" + std::to_string(sym) + ")";
                return false;
            }
            e.key.keysym.sym = static_cast<SDLKey>(sym);
            e.key.keysym.mod = static_cast<SDLMod>(in.get(2));
            e.key.keysym.unicode = static_cast<uint16_t>(in.get(2));
        }
        f.events.push_back(e);
    }
    const uint64_t hashed = in.get(1);
    f.hashed = hashed == 1;
    f.hash = f.hashed ? in.get(8) : 0;
    if (in.cut())
        return false;
    // What the loop can end a frame with: never negative, never more than
    // the millisecond counter gives, and never the loop's own mark for a
    // measured time.
    if (!(f.frametime >= 0 && f.frametime <= maxframetime)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", bits);
        why = std::string("no frame time (its bits are 0x") + hex + ")";
        return false;
    }
    if (hashed > 1) {
        why = "a hash mark of " + std::to_string(hashed);
        return false;
    }
    return true;
}

// The line for a read that stopped short: the read error when there was
// one, else `cut`.
std::string shortread(const recordstream& s, const std::string& path, const std::string& cut)
{
    if (s.failure != 0)
        return "cannot read recording " + quotepath(path) + ": " + std::strerror(s.failure);
    return cut;
}

// Frame `k` of `frames`: "" when it reads, else why not.
std::string readframe(input& in, const std::string& path, uint64_t k, uint64_t frames,
                      recordedframe& f)
{
    std::string why;
    if (getframe(in, f, why))
        return "";
    const std::string name = quotepath(path);
    return in.cut() ? shortread(in.s, path,
                                name + " is cut short: it ends in frame " + std::to_string(k) +
                                    " of " + std::to_string(frames))
                    : name + " is damaged: frame " + std::to_string(k) + " has " + why;
}

// After the last frame: the end record, to the end of the file, and the
// checksum of every byte before it; "" when they are sound.
std::string readend(input& in, const std::string& path, uint32_t (&end)[3])
{
    const std::string name = quotepath(path);
    if (in.atend())
        return name + " is cut short: it ends after its last frame";
    if (!in.magic(endmagic))
        return in.cut() ? shortread(in.s, path, name + " is cut short in its end record")
                        : name + " is damaged: no end record after its last frame";
    for (uint32_t& v : end)
        v = static_cast<uint32_t>(in.get(4));
    const uint64_t summed = in.s.sum;
    const uint64_t sum = in.get(8);
    if (in.cut())
        return shortread(in.s, path, name + " is cut short in its end record");
    if (!in.atend())
        return name + " is damaged: " + std::to_string(std::max(in.s.size, in.s.at + 1) - in.s.at) +
               " bytes follow its end record";
    if (summed != sum)
        return name + " is damaged: its checksum does not match its bytes";
    return "";
}

// The header; "" when it is sound, else why not.
std::string readheader(input& in, const std::string& path, recordheader& h)
{
    const std::string name = quotepath(path);
    const std::string cut = name + " is cut short in its header";
    if (!in.magic(headmagic))
        return shortread(in.s, path, name + " is not a recording");
    h.version = static_cast<uint32_t>(in.get(4));
    if (in.cut())
        return shortread(in.s, path, cut);
    if (h.version != recordversion)
        return name + " is a recording of format version " + std::to_string(h.version) +
               "; this qvrun reads version " + std::to_string(recordversion);
    for (uint32_t& m : h.masks)
        m = static_cast<uint32_t>(in.get(4));
    h.frames = in.get(8);
    const uint64_t nfiles = in.get(4);
    if (!in.cut() && nfiles > mostrecordedfiles)
        return name + " is damaged: it names " + std::to_string(nfiles) +
               " track files, more than " + std::to_string(mostrecordedfiles);
    h.files.clear();
    for (uint64_t k = 0; k < nfiles && !in.cut(); k++) {
        trackfile f;
        const uint64_t length = in.get(2);
        if (!in.cut() && length > longestrecordedname)
            return name + " is damaged: track file " + std::to_string(k + 1) + " has a name of " +
                   std::to_string(length) + " bytes";
        f.name = in.text(length);
        f.size = in.get(8);
        f.hash = in.get(8);
        h.files.push_back(f);
    }
    if (in.cut())
        return shortread(in.s, path, cut);
    if (h.frames == 0)
        return name + " is damaged: it holds no frame";
    // Refused before its frames are read: a file longer than its frames
    // can fill, whatever it holds.
    const uint64_t room = (UINT64_MAX - endbytes - in.s.at) / mostframebytes;
    if (h.frames <= room && in.s.size > in.s.at + h.frames * mostframebytes + endbytes)
        return name + " is damaged: it is " + std::to_string(in.s.size) +
               " bytes long, more than " + std::to_string(h.frames) +
               (h.frames == 1 ? " frame" : " frames") + " can fill (" +
               std::to_string(in.s.at + h.frames * mostframebytes + endbytes) + " bytes at most)";
    return "";
}

}  // namespace

uint64_t framehash(SDL_Surface* screen)
{
    if (SDL_MUSTLOCK(screen))
        SDL_LockSurface(screen);
    uint64_t h = fnvoffset;
    const auto* pixels = static_cast<const uint8_t*>(screen->pixels);
    for (int k = 0; k < screen->h; k++) {
        const auto* row = reinterpret_cast<const uint16_t*>(pixels + k * screen->pitch);
        for (int j = 0; j < screen->w; j++) {
            const uint8_t word[2] = {static_cast<uint8_t>(row[j] & 0xff),
                                     static_cast<uint8_t>(row[j] >> 8)};
            h = fnv1a(word, h);
        }
    }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    return h;
}

bool readtrackfiles(const char* path, const sceneplaces& places, std::vector<trackfile>& files,
                    std::string& error)
{
    std::vector<std::string> names = {path};
    for (size_t t = 1; t < places.typefiles.size(); t++)
        for (const filetoken& name : places.typefiles[t])
            if (std::find(names.begin(), names.end(), name.name) == names.end())
                names.push_back(name.name);
    if (names.size() > mostrecordedfiles) {
        error = "the track reads " + std::to_string(names.size()) + " files, more than " +
                std::to_string(mostrecordedfiles) + " that a recording names";
        return false;
    }
    files.clear();
    for (const std::string& name : names) {
        const fileptr f(openregular(name.c_str()));
        trackfile t{name, 0, fnvoffset};
        uint8_t chunk[chunkbytes];
        size_t n = 0;
        while (f && (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
            t.hash = fnv1a(std::span(chunk, n), t.hash);
            t.size += n;
        }
        if (!f || std::ferror(f.get())) {
            error = "cannot read track file " + quotepath(name) + " again to record it";
            return false;
        }
        files.push_back(t);
    }
    return true;
}

std::string sametrack(const recordheader& recorded, const std::vector<trackfile>& files)
{
    const std::vector<trackfile>& was = recorded.files;
    for (size_t k = 0; k < std::min(was.size(), files.size()); k++) {
        if (was[k].name != files[k].name)
            return "it read " + quotepath(was[k].name) + " where this track reads " +
                   quotepath(files[k].name);
        if (was[k].size != files[k].size || was[k].hash != files[k].hash)
            return quotepath(files[k].name) + " is not the file recorded";
    }
    if (was.size() != files.size())
        return "it read " + std::to_string(was.size()) + " files, this track " +
               std::to_string(files.size());
    return "";
}

// ---- Writing ------------------------------------------------------------------

recordwriter::~recordwriter()
{
    if (file)
        std::fclose(file);
    if (!temp.empty())
        unlink(temp.c_str());
}

int opentemp(const std::string& path, std::string& temp)
{
    temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return -1;
    // mkstemp makes the file for its owner alone.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

void syncdirof(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        fsync(dirfd);
        close(dirfd);
    }
}

bool beginrecord(recordwriter& w, const std::string& path, const recordheader& h,
                 std::string& error)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = quotepath(path) + " exists and is not a regular file";
        return false;
    }
    std::string temp;
    const int fd = opentemp(path, temp);
    if (fd < 0) {
        error = "cannot write recording " + quotepath(path) + ": " + std::strerror(errno);
        return false;
    }
    w.path = path;
    w.temp = temp;
    w.file = fdopen(fd, "w+b");
    if (!w.file) {
        close(fd);
        error = "cannot write recording " + quotepath(path) + ": " + std::strerror(errno);
        return false;
    }
    recordheader start = h;
    start.frames = 0;  // written at the end
    w.frames = 0;
    w.buffer.clear();
    putheader(w.buffer, start);
    if (std::fwrite(w.buffer.data(), 1, w.buffer.size(), w.file) != w.buffer.size())
        w.failure = std::strerror(errno);
    return true;
}

void recordframe(recordwriter& w, const framerecord& done, SDL_Surface* screen, bool last)
{
    w.frames++;
    if (!w.failure.empty())
        return;
    if (done.events.size() > UINT16_MAX) {
        w.failure = "frame " + std::to_string(w.frames) + " handled more than " +
                    std::to_string(UINT16_MAX) + " events";
        return;
    }
    std::vector<uint8_t>& b = w.buffer;
    b.clear();
    put(b, std::bit_cast<uint32_t>(done.frametime), 4);
    put(b, done.events.size(), 2);
    for (const SDL_Event& e : done.events) {
        put(b, e.type, 1);
        if (iskey(e.type)) {
            put(b, e.key.state, 1);
            put(b, e.key.keysym.scancode, 1);
            put(b, static_cast<uint16_t>(e.key.keysym.sym), 2);
            put(b, static_cast<uint16_t>(e.key.keysym.mod), 2);
            put(b, e.key.keysym.unicode, 2);
        }
    }
    // A frame that was not drawn (SDL found shut down) has no screen to hash.
    const bool hashed = screen && done.drawn && (w.frames % hashinterval == 0 || last);
    put(b, hashed ? 1 : 0, 1);
    if (hashed)
        put(b, framehash(screen), 8);
    if (std::fwrite(b.data(), 1, b.size(), w.file) != b.size())
        w.failure = std::strerror(errno);
}

bool endrecord(recordwriter& w, const loopstate& s, std::string& error)
{
    std::vector<uint8_t>& b = w.buffer;
    const auto write = [&](long at) {
        if (!w.failure.empty())
            return;
        if ((at >= 0 && std::fseek(w.file, at, SEEK_SET) != 0) ||
            std::fwrite(b.data(), 1, b.size(), w.file) != b.size() || std::fflush(w.file) != 0)
            w.failure = std::strerror(errno);
    };
    b.clear();
    putmagic(b, endmagic);
    for (const float v : {s.distance, s.elapsed, s.frames})
        put(b, std::bit_cast<uint32_t>(v), 4);
    write(-1);
    b.clear();
    put(b, w.frames, 8);
    write(countoffset);

    // The checksum of every byte written, read back.
    uint64_t sum = fnvoffset;
    if (w.failure.empty()) {
        std::rewind(w.file);
        uint8_t chunk[chunkbytes];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, w.file)) > 0)
            sum = fnv1a(std::span(chunk, n), sum);
        if (std::ferror(w.file))
            w.failure = std::strerror(errno);
    }
    b.clear();
    put(b, sum, 8);
    if (w.failure.empty() && std::fseek(w.file, 0, SEEK_END) != 0)
        w.failure = std::strerror(errno);
    write(-1);

    if (w.failure.empty() && fsync(fileno(w.file)) != 0)
        w.failure = std::strerror(errno);
    const int closed = std::fclose(w.file);
    w.file = nullptr;
    if (w.failure.empty() && closed != 0)
        w.failure = std::strerror(errno);
    if (w.failure.empty() && std::rename(w.temp.c_str(), w.path.c_str()) != 0)
        w.failure = std::strerror(errno);
    if (!w.failure.empty()) {
        error = "cannot write recording " + quotepath(w.path) + ": " + w.failure;
        return false;  // the destructor removes the temporary file
    }
    w.temp.clear();
    syncdirof(w.path);
    return true;
}

// ---- Reading ------------------------------------------------------------------

std::string readrecord(const std::string& path, recording& r)
{
    recordstream s;
    std::string why;
    if (!openstream(path, s, why))
        return why;
    input in{s};
    r.path = path;
    r.error.clear();
    why = readheader(in, path, r.header);
    if (!why.empty())
        return why;
    r.firstframe = static_cast<size_t>(s.at);
    r.headsum = s.sum;
    recordedframe f;
    for (uint64_t k = 1; k <= r.header.frames; k++) {
        why = readframe(in, path, k, r.header.frames, f);
        if (!why.empty())
            return why;
    }
    return readend(in, path, r.end);
}

bool nextframe(const recording& r, recordcursor& c, recordedframe& f)
{
    if (c.frame >= r.header.frames || !r.error.empty())
        return false;
    recordstream& s = c.in;
    if (c.frame == 0 && openstream(r.path, s, r.error) && !seekstream(s, r.firstframe, r.headsum))
        r.error = shortread(s, r.path, "");
    input in{s};
    if (r.error.empty())
        r.error = readframe(in, r.path, c.frame + 1, r.header.frames, f);
    const uint64_t next = s.at;
    // With the last frame, what follows it: the file is still whole, to
    // its checksum.
    uint32_t end[3];
    if (r.error.empty() && c.frame + 1 == r.header.frames)
        r.error = readend(in, r.path, end);
    if (!r.error.empty())
        return false;
    c.at = static_cast<size_t>(next);
    c.frame++;
    return true;
}

recordmark markof(const recordcursor& c)
{
    return {c.at, c.frame, c.in.sum};
}

bool backto(const recording& r, recordcursor& c, const recordmark& m)
{
    if (m.frame == 0) {
        c = recordcursor{};
        return true;
    }
    recordstream& s = c.in;
    if (!s.file && !openstream(r.path, s, r.error))
        return false;
    if (!seekstream(s, m.at, m.sum)) {
        r.error = shortread(s, r.path, "");
        return false;
    }
    c.at = static_cast<size_t>(m.at);
    c.frame = m.frame;
    return true;
}

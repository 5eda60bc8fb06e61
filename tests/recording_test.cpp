// What qvrun writes besides its text: the PNG images of a video and the
// recordings of runs.
//
// The PNG encoder against libpng, a decoder of its own: every image decodes
// to exactly its pixels, whatever mix of matches and literals it holds. A
// recording reads back frame for frame as written, and every cut and
// every changed byte of it is refused. The replay's own checks, through
// the qvrun program on the tools' test track: a recording whose frame
// time, frame hash or closing statistics were changed (its checksum made
// to match again) is caught as not the run recorded.
#include <gtest/gtest.h>
#include <png.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/common/hash.h"
#include "tools/qvrun/png.h"
#include "tools/qvrun/recording.h"

namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(QUORVEX_TESTS) / "fixtures" / "tools";

std::vector<uint8_t> slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void spill(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A directory of the test's own, removed at its end.
struct scratch {
    fs::path dir;
    scratch()
    {
        std::string name = (fs::temp_directory_path() / "recording_test.XXXXXX").string();
        dir = mkdtemp(name.data());
    }
    ~scratch() { fs::remove_all(dir); }
};

// ---- PNG ----------------------------------------------------------------------

// The pixels of a PNG file as libpng decodes them, as 8-bit RGB; empty when
// it refuses the file.
std::vector<uint8_t> decoded(const std::vector<uint8_t>& file, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

struct picture {
    const char* what;
    int width, height;
    std::vector<uint8_t> rgb;
};

// Runs of one colour of every length from 1 to 300 pixels, one after the
// other: every length code of deflate, the longest match and more.
picture runs()
{
    picture p{"runs of every length", 0, 3, {}};
    std::vector<uint8_t> row;
    for (int n = 1; n <= 300; n++)
        for (int k = 0; k < n; k++)
            row.insert(row.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n * 7),
                                   static_cast<uint8_t>(255 - n)});
    p.width = static_cast<int>(row.size() / 3);
    for (int k = 0; k < p.height; k++)
        p.rgb.insert(p.rgb.end(), row.begin(), row.end());
    return p;
}

// A flat-shaded frame: rectangles of colour over a sky.
picture frame()
{
    picture p{"a frame of flat faces", 320, 240, std::vector<uint8_t>(320 * 240 * 3)};
    std::mt19937 g(16);
    for (int k = 0; k < 320 * 240; k++)
        p.rgb[3 * k] = 131, p.rgb[3 * k + 1] = 161, p.rgb[3 * k + 2] = 205;
    for (int r = 0; r < 40; r++) {
        const int x0 = static_cast<int>(g() % 320), y0 = static_cast<int>(g() % 240);
        const int x1 = std::min(320, x0 + static_cast<int>(g() % 120));
        const int y1 = std::min(240, y0 + static_cast<int>(g() % 90));
        const uint8_t c[3] = {static_cast<uint8_t>(g()), static_cast<uint8_t>(g()),
                              static_cast<uint8_t>(g())};
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                std::copy(c, c + 3, &p.rgb[3 * (y * 320 + x)]);
    }
    return p;
}

picture noise(int width, int height)
{
    picture p{"noise", width, height, std::vector<uint8_t>(3 * width * height)};
    std::mt19937 g(20);
    for (uint8_t& b : p.rgb)
        b = static_cast<uint8_t>(g());
    return p;
}

// Rows of one pattern, wider than deflate's window: the row above lies out
// of reach.
picture wide()
{
    picture p = noise(11000, 1);
    p.what = "rows beyond the window";
    const std::vector<uint8_t> row = p.rgb;
    p.height = 3;
    for (int k = 1; k < p.height; k++)
        p.rgb.insert(p.rgb.end(), row.begin(), row.end());
    return p;
}

TEST(Png, DecodesToTheSamePixels)
{
    const picture pictures[] = {
        {"one pixel", 1, 1, {1, 2, 3}}, noise(37, 23), runs(), frame(), wide(),
    };
    for (const picture& p : pictures) {
        const std::vector<uint8_t> file = pngimage(p.width, p.height, p.rgb);
        int w = 0, h = 0;
        const std::vector<uint8_t> back = decoded(file, w, h);
        EXPECT_EQ(w, p.width) << p.what;
        EXPECT_EQ(h, p.height) << p.what;
        EXPECT_TRUE(back == p.rgb) << p.what;
    }
    // Flat colour compresses: the frame takes a small part of its raw size.
    const picture f = frame();
    EXPECT_LT(pngimage(f.width, f.height, f.rgb).size(), f.rgb.size() / 8);
}

TEST(Png, Checksums)
{
    const std::string text = "123456789";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    EXPECT_EQ(crc32(bytes), 0xcbf43926u);  // the check value of CRC-32
    EXPECT_EQ(crc32(bytes.subspan(4), crc32(bytes.first(4))), 0xcbf43926u);
    EXPECT_EQ(adler32(bytes), 0x091e01deu);
    // Beyond one run of sums that fits 32 bits.
    const std::vector<uint8_t> ones(100000, 0xff);
    uint32_t a = 1, b = 0;
    for (const uint8_t v : ones) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(adler32(ones), b << 16 | a);
}

// ---- Recordings ------------------------------------------------------------------

SDL_Event key(uint8_t type, SDLKey sym, SDLMod mod, uint16_t unicode)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = 37;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.keysym.unicode = unicode;
    return e;
}

// A recording of 40 frames of its own, on a screen filled anew each frame.
struct written {
    fs::path path;
    std::vector<framerecord> frames;
    std::vector<uint64_t> hashes;
};

written writeone(const fs::path& path)
{
    SDL_Surface* screen =
        SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0);
    recordheader h;
    h.masks[0] = 0xf800, h.masks[1] = 0x07e0, h.masks[2] = 0x001f;
    h.files = {{"tracks/track5", 120, 0x1234}, {"tracks/road.f", 4567, 0xfedcba9876543210}};
    recordwriter w;
    std::string error;
    EXPECT_TRUE(beginrecord(w, path.string(), h, error)) << error;
    written out{path, {}, {}};
    loopstate s;
    for (int k = 1; k <= 40; k++) {
        framerecord done;
        done.drawn = true;
        done.frametime = k % 3 == 0 ? 0.0f : 0.001f * static_cast<float>(k);
        if (k % 5 == 0)
            done.events = {key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL, 0),
                           key(SDL_KEYUP, SDLK_a, KMOD_NONE, 'a')};
        if (k == 7) {
            SDL_Event motion{};
            motion.type = SDL_MOUSEMOTION;
            done.events.push_back(motion);
        }
        SDL_FillRect(screen, nullptr, static_cast<Uint32>(k * 977));
        recordframe(w, done, screen, k == 40);
        out.frames.push_back(done);
        out.hashes.push_back(framehash(screen));
        s.elapsed = s.elapsed + done.frametime;
    }
    s.distance = 12.5f;
    s.frames = 40;
    EXPECT_TRUE(endrecord(w, s, error)) << error;
    SDL_FreeSurface(screen);
    return out;
}

TEST(Recording, ReadsBackFrameForFrame)
{
    const scratch tmp;
    const written was = writeone(tmp.dir / "a.qvr");
    EXPECT_EQ(fs::directory_iterator(tmp.dir)->path(), was.path) << "a temporary file is left";
    recording r;
    ASSERT_EQ(readrecord(was.path.string(), r), "");
    EXPECT_EQ(r.header.frames, 40u);
    ASSERT_EQ(r.header.files.size(), 2u);
    EXPECT_EQ(r.header.files[1].name, "tracks/road.f");
    EXPECT_EQ(r.header.files[1].size, 4567u);
    EXPECT_EQ(r.header.files[1].hash, 0xfedcba9876543210u);
    EXPECT_EQ(r.header.masks[1], 0x07e0u);
    EXPECT_EQ(std::bit_cast<float>(r.end[0]), 12.5f);
    recordcursor c;
    recordedframe f;
    for (size_t k = 0; k < was.frames.size(); k++) {
        ASSERT_TRUE(nextframe(r, c, f)) << "frame " << k + 1;
        const framerecord& w = was.frames[k];
        EXPECT_EQ(std::bit_cast<uint32_t>(f.frametime), std::bit_cast<uint32_t>(w.frametime));
        ASSERT_EQ(f.events.size(), w.events.size()) << "frame " << k + 1;
        for (size_t e = 0; e < w.events.size(); e++) {
            EXPECT_EQ(f.events[e].type, w.events[e].type);
            if (w.events[e].type != SDL_KEYDOWN && w.events[e].type != SDL_KEYUP)
                continue;
            const SDL_KeyboardEvent &a = f.events[e].key, &b = w.events[e].key;
            EXPECT_EQ(a.state, b.state);
            EXPECT_EQ(a.keysym.scancode, b.keysym.scancode);
            EXPECT_EQ(a.keysym.sym, b.keysym.sym);
            EXPECT_EQ(a.keysym.mod, b.keysym.mod);
            EXPECT_EQ(a.keysym.unicode, b.keysym.unicode);
        }
        // A hash after every 16th frame and after the last.
        const bool hashed = (k + 1) % hashinterval == 0 || k + 1 == was.frames.size();
        EXPECT_EQ(f.hashed, hashed) << "frame " << k + 1;
        if (hashed) {
            EXPECT_EQ(f.hash, was.hashes[k]) << "frame " << k + 1;
        }
    }
    EXPECT_FALSE(nextframe(r, c, f));
}

TEST(Recording, RefusesEveryCutAndEveryChangedByte)
{
    const scratch tmp;
    const written was = writeone(tmp.dir / "a.qvr");
    const std::vector<uint8_t> bytes = slurp(was.path);
    const fs::path other = tmp.dir / "b.qvr";
    recording r;
    for (size_t n = 0; n < bytes.size(); n++) {
        spill(other, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        const std::string why = readrecord(other.string(), r);
        EXPECT_TRUE(why.find(n < 8 ? "is not a recording" : "is cut short") != std::string::npos)
            << n << " bytes: " << why;
    }
    for (size_t n = 0; n < bytes.size(); n++) {
        std::vector<uint8_t> changed = bytes;
        changed[n] ^= 0x10;
        spill(other, changed);
        EXPECT_NE(readrecord(other.string(), r), "") << "byte " << n;
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    spill(other, longer);
    EXPECT_NE(readrecord(other.string(), r).find("1 bytes follow its end record"),
              std::string::npos);
    std::vector<uint8_t> future = bytes;
    future[8] = 2;
    spill(other, future);
    EXPECT_EQ(readrecord(other.string(), r), "'" + other.string() +
                                                 "' is a recording of format version 2; this "
                                                 "qvrun reads version 1");
    EXPECT_EQ(readrecord(tmp.dir.string(), r),
              "cannot read recording '" + tmp.dir.string() + "': Is a directory");
}

TEST(Recording, RefusesAFileLongerThanItsFramesAtOnce)
{
    const scratch tmp;
    const written was = writeone(tmp.dir / "a.qvr");
    recording r;
    ASSERT_EQ(readrecord(was.path.string(), r), "");
    // Sparse: no byte past the recording is ever written or read.
    const uintmax_t huge = uintmax_t{1} << 40;
    fs::resize_file(was.path, huge);
    EXPECT_EQ(readrecord(was.path.string(), r),
              "'" + was.path.string() + "' is damaged: it is " + std::to_string(huge) +
                  " bytes long, more than 40 frames can fill (" +
                  std::to_string(r.firstframe + 40 * 589830 + 28) + " bytes at most)");
}

TEST(Recording, ReadsTheFramesAgainAsItGoes)
{
    const scratch tmp;
    const written was = writeone(tmp.dir / "a.qvr");
    const std::vector<uint8_t> bytes = slurp(was.path);
    struct change {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> flipped = bytes;
    flipped[bytes.size() - 30] ^= 1;  // in the hash of the last frame
    const change changes[] = {
        {"cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200),
         "is cut short: it ends in frame "},
        {"a byte changed", flipped, "is damaged: its checksum does not match its bytes"},
    };
    for (const change& c : changes) {
        recording r;
        ASSERT_EQ(readrecord(was.path.string(), r), "");
        spill(was.path, c.bytes);  // after the check, before the frames are read again
        recordcursor cur;
        recordedframe f;
        uint64_t frames = 0;
        while (nextframe(r, cur, f))
            frames++;
        EXPECT_LT(frames, r.header.frames) << c.what;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
        EXPECT_FALSE(nextframe(r, cur, f)) << c.what;
        spill(was.path, bytes);
    }
}

TEST(Recording, OtherTrackFiles)
{
    recordheader h;
    h.files = {{"tracks/track5", 10, 1}, {"tracks/a.f", 20, 2}};
    EXPECT_EQ(sametrack(h, h.files), "");
    std::vector<trackfile> now = h.files;
    now[1].hash = 3;
    EXPECT_EQ(sametrack(h, now), "'tracks/a.f' is not the file recorded");
    now = h.files;
    now[1].name = "tracks/b.f";
    EXPECT_EQ(sametrack(h, now), "it read 'tracks/a.f' where this track reads 'tracks/b.f'");
    now = h.files;
    now.push_back({"tracks/c.f", 1, 1});
    EXPECT_EQ(sametrack(h, now), "it read 2 files, this track 3");
}

// ---- The replay's checks, through qvrun -------------------------------------------

// Runs qvrun with `args`; its status, its standard error in `err`.
int qvrun(const std::string& args, const fs::path& dir, std::string& err)
{
    const fs::path errfile = dir / "err";
    const std::string command = std::string(QVRUN) + " -q -C " + fixtures.string() + " " + args +
                                " >/dev/null 2>" + errfile.string();
    const int status = std::system(command.c_str());
    const std::vector<uint8_t> text = slurp(errfile);
    err.assign(text.begin(), text.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where things stand in a recording: the start of each frame and of the
// end record.
std::vector<size_t> frameoffsets(const recording& r)
{
    std::vector<size_t> at = {r.firstframe};
    recordcursor c;
    recordedframe f;
    while (nextframe(r, c, f))
        at.push_back(c.at);
    return at;  // [k - 1] frame k, [frames] the end record
}

TEST(Replay, CatchesARunNotTheOneRecorded)
{
    const scratch tmp;
    const fs::path path = tmp.dir / "run.qvr";
    std::string err;
    ASSERT_EQ(qvrun("-t 0.1 -s " + (fixtures / "run.script").string() + " --record " +
                        path.string() + " 100",
                    tmp.dir, err),
              0)
        << err;
    recording r;
    ASSERT_EQ(readrecord(path.string(), r), "");
    ASSERT_EQ(qvrun("--replay " + path.string(), tmp.dir, err), 0) << err;
    const std::vector<size_t> at = frameoffsets(r);
    const std::vector<uint8_t> recorded = slurp(path);

    struct change {
        const char* what;
        size_t where;
        uint32_t value;
        const char* message;
    };
    const change changes[] = {
        {"frame 20 a frame time of 0.2 s", at[19], std::bit_cast<uint32_t>(0.2f),
         "qvrun: frame 32 is not the frame recorded"},
        {"the hash of frame 16", at[16] - 8, 0x12345678,
         "qvrun: frame 16 is not the frame recorded"},
        {"the distance at the end", at[100] + 8, std::bit_cast<uint32_t>(1.0f),
         "qvrun: the replay ends with other statistics than the recording"},
    };
    for (const change& c : changes) {
        std::vector<uint8_t> bytes = recorded;
        for (int k = 0; k < 4; k++)
            bytes[c.where + k] = static_cast<uint8_t>(c.value >> (8 * k));
        const uint64_t sum = fnv1a(std::span(bytes).first(bytes.size() - 8));
        for (int k = 0; k < 8; k++)
            bytes[bytes.size() - 8 + k] = static_cast<uint8_t>(sum >> (8 * k));
        const fs::path changed = tmp.dir / "changed.qvr";
        spill(changed, bytes);
        EXPECT_EQ(qvrun("--replay " + changed.string(), tmp.dir, err), 1) << c.what;
        EXPECT_EQ(err.substr(0, err.find('\n')).substr(0, std::string(c.message).size()), c.message)
            << c.what << ": " << err;
    }
}

}  // namespace

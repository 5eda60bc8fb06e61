// Recordings of the frame loop, as `qvrun --record` writes them and `qvrun
// --replay` reads them. A run of the loop is fixed by its track, the frame
// time each frame ended with and the events each frame's drain handled: a
// recording keeps those, and hashes of the frames drawn, so that a replay
// can show that it drew the same frames.
//
// FORMAT, version 1. Integers are unsigned and little-endian.
//   header
//     8 bytes  "QVRECORD"
//     u32      format version, 1
//     u32 x 3  the red, green and blue masks of the screen's pixel words
//     u64      frame count, at least 1
//     u32      track file count, then for each file, in the order start-up
//              first read it (tracks/track5 first, then the type files as the
//              scene command file names them, each once):
//       u16    name length, then the name as the scene command file writes it
//       u64    size in bytes
//       u64    FNV-1a 64 of its bytes
//   frames 1 to the frame count, each
//     u32      the frame time the frame ended with, as the loop used it: the
//              bits of the single-precision number of seconds
//     u16      the number of events the frame's drain handled, then each, in
//              the order handled:
//       u8     SDL event type; a key down (2) or key up (3) goes on with
//       u8 state, u8 scancode, u16 key symbol, u16 modifiers, u16 Unicode
//              (the other types carry nothing more: the loop only looks at
//              their type)
//     u8       1 when a frame hash follows, else 0: qvrun records one after
//              every 16th frame and after the last
//     u64      the frame hash: FNV-1a 64 of the frame's pixels, as `qvrun -H`
//              prints it
//   end
//     8 bytes  "QVRECEND"
//     u32 x 3  the bits of the loop's distance, elapsed time and frame count
//              after the last frame, from which the closing statistics come
//     u64      FNV-1a 64 of every byte of the file before it
//
// A recording is written at a temporary name beside its own, flushed,
// synced and renamed once whole: a file under the recording's name is
// always a whole recording.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "files/files.h"

constexpr uint32_t recordversion = 1;
constexpr uint64_t hashinterval = 16;  // frames from one recorded frame hash to the next

// FNV-1a 64 over the screen's pixel words in row order, each word as two
// bytes, low byte first: the hash qvrun -H prints and a recording holds.
uint64_t framehash(SDL_Surface* screen);

struct trackfile {
    std::string name;   // as the scene command file writes it
    uint64_t size = 0;  // bytes
    uint64_t hash = 0;  // FNV-1a 64 of them
};

// The files that start-up read from the scene command file at `path` and
// the places it found, in the order first read, each once: read again
// and hashed. False, with a message in `error`, when one cannot be read
// or there are more than a recording names.
bool readtrackfiles(const char* path, const sceneplaces& places, std::vector<trackfile>& files,
                    std::string& error);

// What a recording holds before its frames.
struct recordheader {
    uint32_t version = recordversion;
    uint32_t masks[3] = {};  // red, green, blue
    uint64_t frames = 0;
    std::vector<trackfile> files;
};

// "" when the files of this track are those recorded, else why not.
std::string sametrack(const recordheader& recorded, const std::vector<trackfile>& files);

// ---- Writing ------------------------------------------------------------

// A file kept whole under its name (a recording, the time trial's records)
// is written at a temporary name beside it, synced and renamed.
// opentemp makes that file for `path`, with the permissions of any new
// file: its descriptor, its name in `temp`; -1 with errno on a failure.
// syncdirof brings a rename into `path`'s directory to the disk.
int opentemp(const std::string& path, std::string& temp);
void syncdirof(const std::string& path);

struct recordwriter {
    std::string path;  // the name the recording gets once whole
    std::string temp;  // the name it has until then, "" when none
    std::FILE* file = nullptr;
    uint64_t frames = 0;          // frames written
    std::string failure;          // what failed first, "" while nothing has
    std::vector<uint8_t> buffer;  // one frame's bytes, kept for the next

    recordwriter() = default;
    recordwriter(const recordwriter&) = delete;
    recordwriter& operator=(const recordwriter&) = delete;
    ~recordwriter();  // removes the temporary file of a recording not ended
};

// Starts a recording meant for `path` at a temporary name beside it, with
// the header `h` (its frame count is written at the end). False, with a
// message in `error`, when it cannot be (a `path` that exists as anything
// but a regular file is refused, so that no device or directory is
// replaced).
bool beginrecord(recordwriter& w, const std::string& path, const recordheader& h,
                 std::string& error);

// Appends the frame that framestep has just run on `screen` and left in
// `done`; `last` when the run ends with it. A null `screen` records the
// frame without its hash: one drawn with more than the loop draws (a time
// trial's ghost car), which a replay would not draw. A failed write is kept
// for endrecord to report.
void recordframe(recordwriter& w, const framerecord& done, SDL_Surface* screen, bool last);

// Ends the recording after the run's last frame, `s` its loop state:
// writes the end record, the frame count and the checksum, syncs the file
// and renames it to its own name. False, with a message in `error`, when
// any of it failed; the temporary file is then removed.
bool endrecord(recordwriter& w, const loopstate& s, std::string& error);

// ---- Reading ------------------------------------------------------------
//
// A recording is read as a stream, a chunk at a time, whatever its size:
// readrecord reads it through once to check it whole, keeping only the
// header and the end record; nextframe reads the frames again as a replay
// asks for them.

// The most track files a recording names, and the longest name: a scene
// command file names its type files by tokens, and tracks/track5 is
// shorter than one.
constexpr uint32_t mostrecordedfiles = 1 << 16;
constexpr size_t longestrecordedname = toklen;

struct recording {
    std::string path;  // as readrecord was given it
    recordheader header;
    uint32_t end[3] = {};   // the bits of distance, elapsed time, frame count at the end
    size_t firstframe = 0;  // where frame 1 begins in it
    uint64_t headsum = 0;   // FNV-1a 64 of the bytes before frame 1
    // Why nextframe stopped before the last frame: the line that says so
    // (cut short, damaged, cannot read), "" while it has not. The one
    // thing nextframe changes in a recording, which it is given as const.
    mutable std::string error;
};

// Reads and checks the recording at `path`, every frame of it: "" when it
// is whole and sound, else the one line that says why it is refused (not
// a recording, another format version, cut short, damaged). A file far
// larger than its frame count allows is refused before its frames are read.
std::string readrecord(const std::string& path, recording& r);

// One frame of a recording.
struct recordedframe {
    float frametime = 0;
    std::vector<SDL_Event> events;
    bool hashed = false;  // a frame hash follows the frame
    uint64_t hash = 0;
};

// A recording's bytes, read in order through a buffer of bounded size,
// with the FNV-1a 64 of every byte read.
struct recordstream {
    fileptr file;
    std::vector<uint8_t> buffer;
    size_t buffered = 0, used = 0;  // bytes in `buffer`, bytes of them read
    uint64_t at = 0;                // bytes read from the start of the file
    uint64_t size = 0;              // of the file when it was opened
    uint64_t sum = 0;               // FNV-1a 64 of the bytes read
    bool cut = false;               // a read found the file at its end
    int failure = 0;                // errno of a read that failed, 0 while none
};

// Walks the frames of a recording that readrecord accepted, from frame 1,
// reading the file again as it goes.
struct recordcursor {
    size_t at = 0;       // where the next frame begins; 0 before the first
    uint64_t frame = 0;  // frames read
    recordstream in;     // open from the first frame on
};
// The next frame; false after the last, and false with the reason in
// r.error when the file no longer reads as readrecord found it (the end
// record and the checksum are checked again with the last frame).
bool nextframe(const recording& r, recordcursor& c, recordedframe& f);

// Where a cursor stands between two frames, to come back to (a time
// trial's ghost runs its lap again from its start).
struct recordmark {
    uint64_t at = 0;     // where the next frame begins; 0 before the first
    uint64_t frame = 0;  // frames read
    uint64_t sum = 0;    // FNV-1a 64 of the bytes before `at`
};
recordmark markof(const recordcursor& c);
// Puts `c` where `m` was taken, so that nextframe goes on from there;
// false, with the reason in r.error, when the file cannot be read again.
bool backto(const recording& r, recordcursor& c, const recordmark& m);

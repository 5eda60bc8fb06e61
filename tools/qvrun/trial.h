// The time trial of qvrun: the lap clock on the dashboard, the best laps
// kept per track, and the ghost car of a best lap.
//
// CONVENTIONS
// - A lap is what the lap timer of tools/pilot times: it begins where the
//   car crosses the start line going the road's way.
// - Lap times show as "M:SS.hh", rounded to hundredths as the lap list of
//   `qvrun --laps` rounds them.
// - A track is known by trackkey, the hash of the files its start-up
//   read, and shown by its directory.
//
// RECORDS FILE, version 1: DIR/records, a text file of lines ending in a
// line feed. The first line is "quorvex records 1"; then one line a track:
//   KEY BITS FILE DIR
// KEY the track's key in 16 lower-case hexadecimal digits, BITS the bits of
// the best lap's single-precision time in 8, FILE the name of the
// recording of the run that set it, in the same directory ("KEY.N.qvr", N a
// number from 1), DIR the track's directory, to the end of the line (its
// control bytes written as \xNN).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "tools/common/track.h"
#include "tools/pilot/pilot.h"
#include "tools/qvrun/recording.h"

// ---- The lap clock ---------------------------------------------------------

// What the clock shows; a time below 0 is none yet (drawn as dashes).
struct lapclock {
    float current = -1;  // s into the lap under way
    float last = -1;     // the last lap completed
    float best = -1;     // the best on record, this run's laps included
};

// Where the clock is drawn: the dashboard's corner left of the direction
// indicator, below the road view (the dashboard begins at row 196 of the
// cockpit of the shipped tracks).
struct screenbox {
    int left, top, width, height;  // pixels
};
constexpr screenbox clockbox = {3, 199, 64, 38};

// "M:SS.hh" of a time of 0 or more, capped at 99:59.99.
std::string laptext(float seconds);

// Draws the clock into clockbox of a 320 x 240 screen, in three lines
// (current, last "L", best "B") of digits 6 x 10 pixels, and updates
// the whole screen.
void drawclock(SDL_Surface* screen, const lapclock& c);

// The clock for the frame that `s` has just run, the laps as `t` timed
// them up to it, `best` the best on record before the run (below 0: none).
lapclock clockof(float framestart, const laptimer& t, float best);

// ---- Best laps ---------------------------------------------------------------

constexpr uint32_t recordsversion = 1;

struct bestlap {
    uint64_t track = 0;     // trackkey
    float time = 0;         // s
    std::string recording;  // file name in the records directory
    std::string dir;        // the track's directory, as shown
};

// The hash of the files a track's start-up read: their names, sizes and
// hashes, in order.
uint64_t trackkey(const std::vector<trackfile>& files);

// Where the records live: $XDG_DATA_HOME/quorvex, or
// $HOME/.local/share/quorvex when XDG_DATA_HOME is unset, empty or not an
// absolute path; "" when neither gives a place.
std::string recordsdir();

// The records of `dir` (none when it holds no records file). A records
// file that cannot be read as version 1 of the format (damaged, or of
// another version) is renamed beside it, "records.aside.N" for the first
// free N, after one line of warning on standard error; the records are
// then none.
std::vector<bestlap> readrecords(const std::string& dir);

// Writes the records of `dir` at a temporary name, syncs and renames it
// over the records file, making the directory first when needed. False,
// with a message in `error`, when that fails; the old file is then whole.
bool writerecords(const std::string& dir, const std::vector<bestlap>& records, std::string& error);

// The name of the recording of a new best lap of `track`, after the one
// `old` names (null: none): "KEY.N.qvr", never the old name.
std::string recordingname(uint64_t track, const bestlap* old);

// The lines of `qvrun --records`: each track's best lap and directory.
void printrecords(const std::vector<bestlap>& records);

// ---- The ghost -------------------------------------------------------------------
//
// The car of a best lap, drawn where it was at the same time into its lap:
// the recording of that lap's run runs alongside through the same loop,
// not drawn, and the ghost is put into the live frame through an object
// that both runs hold in the same place of the world, the circuit's first
// road piece: its live frame composed with the inverse of its frame in
// the ghost run carries the ghost run's viewer into the live camera space.
// The ghost is object count + 1 of the live run (loopstate's `shown`), of
// a type of its own: car type 26 in colours of its own, moved so that the
// type's origin is where the driver's eye sits, which puts the ghost's
// frame point 0 at the ghost run's viewer.

struct ghostrun {
    recording rec;
    loopstate start;       // the ghost run after the frame that begins its best lap
    recordmark startmark;  // where its recording stands then
    loopstate now;         // the ghost run as it stands
    recordcursor cursor;
    recordedframe frame;  // the frame being fed to it
    bool ended = false;   // the recording has no more frames
    float begins = 0;     // s, the ghost run's time at the start of its best lap
    float laptime = 0;    // s, its best lap's time
    float livelap = -1;   // the live lap start that `now` runs against; -1 none
    int type = 0;         // the ghost car's type
    objrec car;           // the ghost car, unplaced
    point3 place{};       // the ghost's frame point 0 in the live camera space, as last placed
    bool placed = false;  // `place` holds a place of the ghost's lap
};

// Makes the ghost of the best lap of the recording at `path` for the live
// run `s`, after its start-up and before its first frame, on the track
// files `files`: "" when it can, else why not (no car type 26 in the
// track, the recording's own refusal, other track files, no lap
// completed). Appends the ghost's
// type to the type tables and makes room for it in s.objects.
std::string loadghost(ghostrun& g, const std::string& path, loopstate& s,
                      const std::vector<trackfile>& files);

// Puts the ghost into the frame of `s` being run, `t` the live lap timer
// as of that frame: the ghost run is brought to the live lap's time (from
// the start of its best lap again when a new live lap begins) and object
// count + 1 placed, or hidden (shown 0) once the ghost's lap is over, and
// while the viewer sits inside the ghost car (the same line driven at the
// same pace would fill the screen with its insides).
void placeghost(ghostrun& g, loopstate& s, const laptimer& t);

// ---- A trial -------------------------------------------------------------------

// A time trial of one run: its laps, timed in the frame they happen (the
// loop's `place`), the records of its track, the ghost it races, and the
// recording of the run, kept should it set a best lap.
struct timetrial {
    laptimer laps;
    std::string dir;  // the records directory; "" when no records are kept
    std::vector<bestlap> records;
    uint64_t track = 0;  // trackkey
    float best = -1;     // s, the best on record before the run; -1 none
    ghostrun ghost;
    bool ghosted = false;  // a ghost runs alongside
    recordwriter writer;   // the run, recorded into the records directory
    float newbest = -1;    // s, the best lap this run set; -1 none
    // Where the frames are drawn, a surface of the screen's pixel words:
    // each is recorded from there, then copied to the screen with the clock
    // over it, so that the screen is updated once a frame, clock and all.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> canvas{nullptr, SDL_FreeSurface};
};

// Starts the trial of `s` (after start-up, before its first frame) on the
// track files `files`, racing the best lap of the recording `ghostfile`
// ("": the best lap on record). False, with a message in `error`, when
// `ghostfile` cannot be raced; a best lap on record that cannot be (its
// recording lost or damaged) gives a line of warning on standard error,
// and the trial goes on without. Sets the loop's `place`: t must outlive
// the run.
bool begintrial(timetrial& t, loopstate& s, const std::vector<trackfile>& files,
                const std::string& ghostfile, std::string& error);

// Starts the recording of the trial's run, with the track files and screen
// of `header`, once the screen is open; records that cannot be kept give a
// line of warning on standard error, and the trial goes on without.
void recordtrial(timetrial& t, const recordheader& header);

// The surface the trial's frames are drawn on, made once the screen is
// open; null, with SDL's word printed, when it cannot be made.
SDL_Surface* trialcanvas(timetrial& t, SDL_Surface* screen);

// After frame `frame` of the trial, `last` when the run ends with it:
// records it, shows it on `screen` and draws the clock over it, `start`
// the run time at its start.
void trialframe(timetrial& t, const loopstate& s, SDL_Surface* screen, const framerecord& done,
                float start, bool last);

// After the run's last frame: a lap better than the best on record
// replaces it (newbest), the recording of the run kept beside it. False, with a message in
// `error`, when the new best could not be written; the old one is then
// whole.
bool endtrial(timetrial& t, const loopstate& s, std::string& error);

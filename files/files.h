// Track files: the token reader shared by every track file, the four object
// type files with the two global type tables, and the scene command file.
//
// Failure: a file that cannot be opened or breaks its grammar is fatal. The
// readers format the message the system prints (most end in "\r\n") and
// throw it as a trackerror through trackfail; guarded, which `main` and the
// tools run in, prints it on standard output and gives status 1. Nothing
// else prints track errors.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/scene.h"

// A fatal track error, carrying the exact text to print.
struct trackerror {
    std::string message;
};

// The text that vprintf would write for the format and arguments.
std::string vformat(const char* format, std::va_list args);

// Formats the message as printf does and throws it. The one exit path for a
// track that cannot be run, used by every subsystem that checks one. What a
// message quotes from a track or a command line (a token, a file name) may
// hold any byte: the text is made printable, all but the line end "\r\n"
// that closes most messages.
[[noreturn]] void trackfail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text a failure of `work` prints: a track error's message, "Out of
// memory" for a failed allocation; "" when it ran through. The one catch
// of both, for the simulator, the tools and the tests.
std::string failureof(const std::function<void()>& work);

// Runs `work` and returns its status; on a failure prints failureof's text
// on standard output, as it is, and gives status 1.
int guarded(const std::function<int()>& work);

// Text as a message shows it: every control byte (below 32, and 127)
// written as \xNN, in two lower-case hexadecimal digits, and every other
// byte as it is, so that a track cannot send control sequences to the
// terminal. Text without control bytes comes back unchanged.
std::string printable(std::string_view text);

// Opens a track file for reading when it is a regular file, else gives
// null. Anything else (a directory, a FIFO, a terminal, another device, a
// pipe as /dev/stdin) could block in the open or in the first read, or
// never end: it is refused as a file that cannot be opened, before any
// byte is read. The readers open every track file with it; so do the tools
// that read a track's files as bytes.
std::FILE* openregular(const char* path);

// An open file, closed on every way out, a trackerror thrown mid-read
// included: the readers' and the tools'.
struct fileclose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;

// ---- Token reader --------------------------------------------------------
// Delimiters: space, CR, LF, tab and ':'. A token holds at most `toklen`
// characters; the caller's buffer has room for them and the NUL.

constexpr int TOKEN_INTEGER = 0;  // digits only
constexpr int TOKEN_WORD = 1;     // lower-case letters a..z only
constexpr int TOKEN_NUMBER = 2;   // digit, '.' or '-' first, then digits and at most one '.'
constexpr int TOKEN_INVALID = 3;  // everything else, the empty token too

constexpr int toklen = 20;
using tokenbuf = char[toklen + 1];

int verdel(int c);              // 1 for a delimiter, else 0
int vercrl(int c);              // 1 for a letter a..z, else 0
int vercrcf(int c);             // 1 for a digit or '.', else 0
int detsir(const char* token);  // TOKEN_* class of a NUL-terminated token

// Reads the next token of `file` into `token`. `line` is the file's line
// count (1 when just opened) and `sem2` its pending-line flag (0 when just
// opened); both belong to that file alone. Returns 0 when a delimiter ended
// the token, 1 when the end of the file did or the length limit cut it.
// After the call `line` is the line on which the token stands.
int fisgetw(std::FILE* file, tokenbuf& token, int& line, int& sem2);

// Grammar check: expected 0 (integer), 1 (word) or 2 (number, which takes
// integers too). Returns only when the token is acceptable.
void afermex(const char* name, int line, const char* token, int expected);

// ---- Object type files -----------------------------------------------------

// The reference points and face count of one object type.
struct refrec {
    int32_t nref;  // reference points, 0..maxref
    double x[21];  // points 1..nref in the type's own coordinates; [0], [20] unused
    double y[21];
    double z[21];
    int32_t nfaces;
};

// The type tables, indexed by type from 1 ([0] unused), filled by citfiscom
// and read-only afterwards, but for the one type a time trial appends for
// its ghost car before the first frame (tools/qvrun/trial.h). fceglob[t]
// holds the faces of type t, 1..nfaces, in the type's own coordinates ([0]
// unused).
extern std::vector<std::vector<facerec>> fceglob;
extern std::vector<refrec> refglob;

int findnf(const char* name);  // face count of a faces file (reads nv, nf)
// Appends faces 1..nf to `face`, which holds element 0 only. The array grows
// with what the file really holds, so a count that the file cannot back
// fails at the end of the file instead of allocating for it first.
void faces(std::vector<facerec>& face, const char* name);
// Colours faces 1..nfaces white, then with each range of the colour file
// in file order.
void readcolor(std::span<facerec> face, int nfaces, const char* name);
int findnref(const char* name);  // point count of a reference points file
void readref(double (&x)[21], double (&y)[21], double (&z)[21], const char* name);  // points 1..n
// Makes the faces of each range of the orientation file one-sided, their
// fronts turned away from the range's point (mode "i") or toward it ("v");
// a range of another mode leaves its faces as they are.
void ordercl(std::span<facerec> face, const char* name);

// Sets the object's centre, radius and box from its type's faces
// 1..o.nfaces, in the type's own coordinates.
void eval_obj(std::span<const facerec> face, objrec& o);

// An object of `type` before placement, from the type's reference points
// and faces 1..r.nfaces: its frame on the type's own axes, the reference
// points as the type has them, the centre, radius and box of eval_obj;
// kind and link 0. How the scene reader, the traffic and the track
// generator make every object.
objrec unplaced(int32_t type, const refrec& r, std::span<const facerec> faces);

// Places an object made by unplaced as the scene command file gives it:
// turned about z, y and x through the origin by az, ay and ax, in that
// order, then moved by (tx, ty, tz).
void placeat(objrec& o, float tx, float ty, float tz, float az, float ay, float ax);

// ---- Scene command file ------------------------------------------------------

// Where the entries of a scene command file stand, for the tools that
// report on a track.
struct filetoken {
    std::string name;  // as written, at most toklen characters
    int line;
};
struct sceneplaces {
    std::vector<int> objectline;  // line of object i's type token, 1..count ([0] unused)
    // The faces, colour, reference points and orientation file of type t,
    // 1..ntypes ([0] unused).
    std::vector<std::array<filetoken, 4>> typefiles;
};

// Reads the scene command file at `path`: fills fceglob and refglob, returns
// the objects 1..count ([0] unused). count and ntypes are written when their
// sections are read; bg's red, green and blue always (pixel untouched);
// ntraffic and trafspeed only when a "traffic" section is read. `places`,
// when given, is filled as the sections are read.
std::vector<objrec> citfiscom(const char* path, int& count, int& ntypes, bgcolour& bg,
                              int& ntraffic, float& trafspeed, sceneplaces* places = nullptr);

// Keyword codes of the scene command file's sections, as identcom gives them.
constexpr int SECTION_NONE = 0;  // not a keyword
constexpr int SECTION_OBJTYPES = 1;
constexpr int SECTION_OBJECTS = 2;
constexpr int SECTION_BACKGROUND = 3;
constexpr int SECTION_CLFACTORS = 4;
constexpr int SECTION_TRAFFIC = 5;
constexpr int SECTION_BKGFILE = 6;  // a known word that no section reads

// Keyword code of a scene command file section: objtypes, objects,
// background, clfactors, traffic, bkgfile; SECTION_NONE for anything else.
int identcom(const char* token);

// Releases the type tables (at exit).
void freetypes();

/*
 * Reads a script in one pass and returns its events, each tagged with the frame whose drain is to
 * handle it. A line is cut at '#', split into words, its first word turned into a frame number and
 * the rest into an SDL event. The first bad line ends the pass with a message and an empty list,
 * so a caller never gets part of a script. Each frame is checked against the last event kept,
 * which leaves the list sorted by frame.
 */
#include "tools/qvrun/script.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "scene/scene.h"
#include "tools/common/track.h"

namespace {

struct keyname {
    const char* name;
    SDLKey sym;
};
// The keys of the simulator's key table.
constexpr keyname keys[] = {
    {"space", SDLK_SPACE},   {"right", SDLK_RIGHT}, {"left", SDLK_LEFT},
    {"lshift", SDLK_LSHIFT}, {"lctrl", SDLK_LCTRL}, {"lalt", SDLK_LALT},
};

// A time converted to frames is taken this close below a whole number of
// frames as that frame: 0.1 s at 0.02 s a frame is frame 5, though the
// quotient comes out a hair above 5.
constexpr double framesnap = 1e-6;
constexpr double lastframe = 1e15;  // frame numbers stay far inside int64_t and exact in double

// The digit check comes first because stoll would accept a sign and throw on text that is no
// number or overflows.
bool wholenumber(const std::string& word, int64_t& value)
{
    // 15 digits: within lastframe.
    if (word.empty() || word.size() > 15 ||
        word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(word);
    return true;
}

bool seconds(const std::string& word, double& value)
{
    // strtod also reads "inf" and "nan" and turns an overflow into infinity, hence isfinite; `end`
    // short of the terminator means trailing characters.
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return !word.empty() && *end == '\0' && std::isfinite(value) && value >= 0;
}

}  // namespace

const char* scriptkeyname(SDLKey sym)
{
    for (const keyname& k : keys)
        if (k.sym == sym)
            return k.name;
    return nullptr;
}

std::vector<scriptevent> readscript(const std::string& path, double frametime, std::string& error)
{
    const auto cannot = [&] {
        error = "cannot read script " + quotepath(path) + ": " + std::strerror(errno);
        return std::vector<scriptevent>{};
    };
    const fileptr in(std::fopen(path.c_str(), "r"));
    if (!in)
        return cannot();
    std::vector<scriptevent> events;
    int lastline = 0;  // the line of the last event, 0 before the first
    linereader lines(in.get());
    std::string text;
    for (int line = 1; lines.next(text); line++) {
        text = text.substr(0, text.find('#'));
        std::istringstream words(text);
        std::string when, what, key, extra;
        if (!(words >> when))
            continue;
        auto fail = [&](const std::string& why) {
            error = printable(path) + " line " + std::to_string(line) + ": " + why;
            return std::vector<scriptevent>{};
        };
        words >> what >> key >> extra;
        if (!extra.empty())
            return fail("more than three words");

        scriptevent e{};
        if (when[0] == '@') {
            double t;
            if (!seconds(when.substr(1), t))
                return fail(quotetoken(when) + " is not a time in seconds");
            // At 0.02 s a frame, @0.1 gives a quotient of 5 and so frame 6, which starts at 5 x
            // 0.02; @0.11 gives 5.5, rounded up to 6, so frame 7.
            const double frame = 1 + std::ceil(t / frametime - framesnap);
            // Written as a negation so that a NaN fails too; it must precede the conversion to an
            // integer.
            if (!(frame <= lastframe))
                return fail(quotetoken(when) + " lies beyond any run");
            e.frame = dtoi64(frame);
        } else if (!wholenumber(when, e.frame) || e.frame < 1) {
            return fail(quotetoken(when) + " is not a frame number (frames count from 1)");
        }
        // An equal frame passes, so several events can share a drain.
        if (!events.empty() && e.frame < events.back().frame)
            return fail(quotetoken(when) + " is frame " + std::to_string(e.frame) +
                        ", before frame " + std::to_string(events.back().frame) + " of line " +
                        std::to_string(lastline) + ": lines go forward in time");

        if (what == "quit") {
            if (!key.empty())
                return fail("'quit' takes no key");
            e.event.type = SDL_QUIT;
        } else if (what == "down" || what == "up") {
            // A missing key is an empty string here, matches no name and is refused like an
            // unknown one.
            const auto k = std::find_if(std::begin(keys), std::end(keys),
                                        [&](const keyname& n) { return key == n.name; });
            if (k == std::end(keys))
                return fail(quotetoken(key) +
                            " is not a key (space, right, left, lshift, lctrl, lalt)");
            e.event.type = what == "down" ? SDL_KEYDOWN : SDL_KEYUP;
            e.event.key.type = e.event.type;
            e.event.key.state = what == "down" ? SDL_PRESSED : SDL_RELEASED;
            e.event.key.keysym.sym = k->sym;
        } else {
            return fail(quotetoken(what) + " is neither down, up nor quit");
        }
        events.push_back(e);
        lastline = line;
    }
    // A failed read ends the loop just as the end of the file does; without this test it would
    // pass for a shorter script.
    if (std::ferror(in.get()))
        return cannot();
    return events;
}

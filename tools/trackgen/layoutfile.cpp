// The layout file: a track as a track maker says it, one item a line.
//
//   # a comment, to the end of the line
//   background 120 170 225          the sky
//   traffic 7 5                     cars a lane, lane units a second
//   trees 480                       trees in the band the road can see
//   seed 20261218                   where their pseudo-random sequence starts
//
//   straight 3                      road lines, from where the car starts
//   north: straight 10              a label names a road line
//   start | left 45 | left 90 | right 45 | right 90
//   climb 2.7 | deck 4 | descend 2.7
//
//   house left 21 at 15             beside the road line above it,
//   house right 22 at 35 beside north   or beside a labelled one
//   gate right at 5 | barrels | bales at 20
//   grandstand, windmill, mast, tower like house
//
// Items are words and numbers separated by blanks; every fault is told
// with its file and line and a hint, and reading goes on to the end of the
// file so that every fault is told at once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "app/app.h"
#include "tools/trackgen/trackgen.h"

namespace {

// A climb rises 0.1, 0.25, then 0.4 a piece, and eases off the same way.
constexpr double climbease = 0.1 + 0.25;  // over the two pieces at either end
constexpr double climbstep = 0.4;         // a piece of the steady grade
// The ramps stand on walls that reach 3.6 below their base: the highest
// ramp still stands on the ground.
constexpr double highest = 3.5;
// The most a layout's numbers say: pieces of a road line, trees, cars a
// lane. A landmark stands at most the renderer's far distance from the
// centre line: beyond it the road never sees it.
constexpr long long mostpieces = 1000, mosttrees = 5000, mostcars = 1000;
// A layout is a text of some lines: a shipped one has a few kilobytes.
constexpr uintmax_t longestlayout = 1 << 20;  // bytes

// The words of the landmarks, in the order of markkind.
constexpr const char* marknames[] = {"grandstand", "gate", "barrels", "bales",
                                     "windmill",   "mast", "house",   "tower"};
// The words of the road and of the track's settings.
constexpr const char* roadwords[] = {"straight", "start",   "left", "right",
                                     "climb",    "descend", "deck"};
constexpr const char* settingwords[] = {"background", "traffic", "trees", "seed"};

template <size_t n>
bool oneof(const char* const (&words)[n], const std::string& w)
{
    return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

template <size_t n>
std::string joined(const char* const (&words)[n])
{
    std::string s;
    for (const char* w : words)
        s += (s.empty() ? "" : ", ") + std::string(w);
    return s;
}

// How each item is written, for the hints.
const std::map<std::string, std::string> forms = {
    {"background", "background RED GREEN BLUE, each 0 to 255"},
    {"traffic", "traffic CARS SPEED: cars a lane, lane units (metres on a straight) a second"},
    {"trees", "trees COUNT"},
    {"seed", "seed NUMBER, a whole number below 4294967296"},
    {"straight", "straight COUNT: COUNT straight pieces of 10 m"},
    {"start", "start: the start line, a straight piece of 10 m under a gantry"},
    {"left", "left 45 or left 90: one curve of 20 m"},
    {"right", "right 45 or right 90: one curve of 20 m"},
    {"climb", "climb HEIGHT: 0.7, 1.1, 1.5, ... up to 3.5 (0.7 and steps of 0.4)"},
    {"descend", "descend HEIGHT: 0.7, 1.1, 1.5, ... up to 3.5 (0.7 and steps of 0.4)"},
    {"deck", "deck COUNT: COUNT raised straight pieces of 10 m"},
    {"gate", "gate left|right [at METRES] [beside LABEL]"},
    {"barrels", "barrels [at METRES] [beside LABEL]: on the outer shoulder of a curve"},
    {"bales", "bales [at METRES] [beside LABEL]: on the outer shoulder of a curve"},
};

std::string formof(const std::string& word)
{
    const auto f = forms.find(word);
    if (f != forms.end())
        return f->second;
    return word + " left|right METRES [at METRES] [beside LABEL]";
}

bool wholenumber(const std::string& s, long long limit, long long& v)
{
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    v = std::stoll(s);
    return v <= limit;
}

// A plain decimal number, as the track files write them: digits with at
// most one point, a minus sign before them.
bool number(const std::string& s, double& v)
{
    const size_t digits = s[0] == '-' ? 1 : 0;
    if (s.size() <= digits || s.size() > 20 ||
        s.find_first_not_of("0123456789.", digits) != std::string::npos ||
        s.find_first_of("0123456789") == std::string::npos ||
        std::count(s.begin(), s.end(), '.') > 1)
        return false;
    v = std::strtod(s.c_str(), nullptr);
    return true;
}

// The ramps of a climb of `height`: empty when no number of steady pieces
// makes it.
std::vector<int> ramps(double height, bool up)
{
    const double steady = (height - 2 * climbease) / climbstep;
    const long n = std::lround(steady);
    if (n < 0 || std::fabs(steady - n) > 1e-9)
        return {};
    std::vector<int> t{up ? ty::up1 : ty::down1, up ? ty::up2 : ty::down2};
    t.insert(t.end(), n, up ? ty::up3 : ty::down3);
    t.insert(t.end(), {up ? ty::up2 : ty::down2, up ? ty::up1 : ty::down1});
    return t;
}

struct reader {
    layoutplan& plan;
    findings faults;
    int line = 0;
    std::map<std::string, int> labels;    // road line by label
    std::map<std::string, int> settings;  // line of each setting read
    double height = 0;                    // of the road where the next line begins
    bool refused = false;                 // the last road line was refused
    struct pending {
        std::string label;  // "" for the road line above
        int road;           // that line, -1 for none
    };
    std::vector<pending> where;  // beside what each landmark stands, as written

    void fault(const std::string& text, const std::string& hint)
    {
        report(faults, level::error, plan.file, line, "%s", text.c_str());
        if (!hint.empty())
            report(faults, level::note, plan.file, line, "hint: %s", hint.c_str());
    }

    void setting(const std::vector<std::string>& w);
    void roadpiece(const std::vector<std::string>& w, const std::string& label);
    void mark(const std::vector<std::string>& w, markkind kind);
    void item(std::vector<std::string> w);
    void resolve();
};

void reader::setting(const std::vector<std::string>& w)
{
    const std::string& k = w[0];
    if (!settings.emplace(k, line).second) {
        fault("a second '" + k + "' (the first is on line " + std::to_string(settings[k]) + ")",
              "a track has one " + k + ": remove one of them");
        return;
    }
    long long v[3];
    if (k == "background") {
        if (w.size() != 4 || !wholenumber(w[1], 255, v[0]) || !wholenumber(w[2], 255, v[1]) ||
            !wholenumber(w[3], 255, v[2]))
            return fault("'" + k + "' wants three colour components, each 0 to 255", formof(k));
        plan.background = {int(v[0]), int(v[1]), int(v[2])};
    } else if (k == "traffic") {
        double speed;
        if (w.size() != 3 || !wholenumber(w[1], mostcars, v[0]) || !number(w[2], speed) ||
            speed < 0)
            return fault("'traffic' wants a count of cars, 0 to " + std::to_string(mostcars) +
                             ", and a speed, 0 or more",
                         formof(k));
        if (v[0] > 0 && speed == 0)
            return fault("traffic that does not move", "give the cars a speed, e.g. traffic 5 5");
        plan.ntraffic = int(v[0]);
        plan.trafspeed = w[2];
    } else if (k == "trees") {
        if (w.size() != 2 || !wholenumber(w[1], mosttrees, v[0]))
            return fault("'trees' wants a count, 0 to " + std::to_string(mosttrees), formof(k));
        plan.trees = int(v[0]);
    } else {
        if (w.size() != 2 || !wholenumber(w[1], 4294967295LL, v[0]))
            return fault("'seed' wants a whole number, 0 to 4294967295", formof(k));
        plan.seed = uint32_t(v[0]);
    }
}

void reader::roadpiece(const std::vector<std::string>& w, const std::string& label)
{
    const std::string& k = w[0];
    refused = true;  // until the line is laid
    roadline r;
    r.line = line;
    r.label = label;
    auto arguments = [&](size_t n) {
        if (w.size() == n + 1)
            return true;
        fault("'" + k + "' wants " + (n == 0 ? std::string("nothing after it") : "one number"),
              formof(k));
        return false;
    };
    auto raised = [&](const char* what, const char* fix) {
        if (height == 0)
            return false;
        char at[32];
        std::snprintf(at, sizeof at, "%.2f", height);
        fault(std::string(what) + " " + at + " m above the ground", fix);
        return true;
    };
    long long n;
    double h;
    if (k == "straight" || k == "deck") {
        if (!arguments(1))
            return;
        if (!wholenumber(w[1], mostpieces, n) || n < 1)
            return fault("'" + k + "' wants a count of pieces, 1 to " + std::to_string(mostpieces),
                         formof(k));
        if (k == "straight" &&
            raised("a straight", "the road is raised here: lay it with 'deck', or "
                                 "'descend' to the ground first"))
            return;
        if (k == "deck" && height == 0)
            return fault("a deck on the ground",
                         "a deck is raised road: 'climb' to it first, or lay 'straight'");
        r.types.assign(n, k == "deck" ? ty::deck : ty::road);
    } else if (k == "start") {
        if (!arguments(0) ||
            raised("the start line", "the start line lies on the ground: 'descend' first"))
            return;
        r.types = {ty::start};
        r.start = true;
    } else if (k == "left" || k == "right") {
        if (!arguments(1))
            return;
        if (w[1] != "45" && w[1] != "90")
            return fault("a curve of " + w[1] + " degrees", formof(k) + "; turn further with "
                                                                        "more curves in a row");
        if (raised("a curve", "curves lie on the ground: 'descend' to it first"))
            return;
        const bool left = k == "left", wide = w[1] == "45";
        r.types = {left ? (wide ? ty::curvel45 : ty::curvel90)
                        : (wide ? ty::curver45 : ty::curver90)};
    } else {  // climb, descend
        if (!arguments(1))
            return;
        const bool up = k == "climb";
        // Checked before its ramps are laid: a height far out of range
        // would lay as many pieces.
        if (!number(w[1], h) || h > highest + 1e-9 || (r.types = ramps(h, up)).empty())
            return fault("a " + std::string(up ? "climb" : "descent") + " of " + w[1] +
                             " m: 0.7 to " + fixed(highest, 1) + " m in steps of 0.4",
                         formof(k));
        const double to = up ? height + h : height - h;
        if (to > highest + 1e-9)
            return fault("a climb of " + w[1] + " m to " + fixed(to, 2) + " m above the ground",
                         "the road reaches 3.5 m above the ground at most, where the ramps' "
                         "walls still stand on it");
        if (to < -1e-9)
            return fault("a descent below the ground", "descend as far as the road climbed");
        height = std::fabs(to) < 1e-9 ? 0 : to;
    }
    if (!label.empty() && !labels.emplace(label, int(plan.road.size())).second)
        return fault("a second road line labelled '" + label + "'",
                     "give each labelled line a name of its own");
    plan.road.push_back(r);
    refused = false;
}

void reader::mark(const std::vector<std::string>& w, markkind kind)
{
    landmark m{kind, line, -1, 0, 0};
    pending p{"", int(plan.road.size()) - 1};
    size_t k = 1;
    // The side, and how far from the centre line, where the kind has them.
    const bool onshoulder = kind == markkind::barrels || kind == markkind::bales;
    if (!onshoulder) {
        const double sign = k < w.size() && w[k] == "left" ? -1 : 1;
        if (k >= w.size() || (w[k] != "left" && w[k] != "right"))
            return fault("'" + w[0] + "' wants a side, left or right", formof(w[0]));
        k++;
        if (kind == markkind::gate) {
            m.side = sign;
        } else {
            double d;
            if (k >= w.size() || !number(w[k], d) || d <= 0 || d > fardist)
                return fault("'" + w[0] +
                                 "' wants its distance from the centre line in metres, above 0 "
                                 "and at most " +
                                 fixed(fardist, 0),
                             formof(w[0]));
            m.side = sign * d;
            k++;
        }
    }
    for (; k < w.size(); k += 2) {
        if (k + 1 >= w.size() || (w[k] != "at" && w[k] != "beside"))
            return fault("'" + w[k] + "' after '" + w[0] + "'", formof(w[0]));
        if (w[k] == "at") {
            if (!number(w[k + 1], m.at) || m.at < 0)
                return fault("'at' wants metres along the road line, 0 or more", formof(w[0]));
        } else {
            p.label = w[k + 1];
        }
    }
    // Beside a road line that was refused: told with that line.
    if (p.label.empty() && refused)
        return;
    if (p.label.empty() && p.road < 0)
        return fault("'" + w[0] + "' before any road line",
                     "put it after the road line it stands beside, or name a labelled line "
                     "with 'beside LABEL'");
    plan.marks.push_back(m);
    where.push_back(p);
}

void reader::item(std::vector<std::string> w)
{
    std::string label;
    if (w[0].size() > 1 && w[0].back() == ':') {
        label = w[0].substr(0, w[0].size() - 1);
        w.erase(w.begin());
        if (w.empty() || !oneof(roadwords, w[0]))
            return fault("a label on a line that lays no road",
                         "label a road line, e.g. " + label + ": straight 3");
    }
    const std::string& k = w[0];
    if (oneof(settingwords, k))
        setting(w);
    else if (oneof(roadwords, k))
        roadpiece(w, label);
    else if (const auto m = std::find(std::begin(marknames), std::end(marknames), k);
             m != std::end(marknames))
        mark(w, static_cast<markkind>(m - std::begin(marknames)));
    else
        fault("unknown item '" + k + "'", "the road: " + joined(roadwords) +
                                              "; beside it: " + joined(marknames) +
                                              "; the track: " + joined(settingwords));
}

// Each landmark to its road line, now that every label is known, and where
// along the line it stands.
void reader::resolve()
{
    int gates = 0;
    for (size_t i = 0; i < plan.marks.size(); i++) {
        landmark& m = plan.marks[i];
        line = m.line;
        const pending& p = where[i];
        if (!p.label.empty()) {
            const auto l = labels.find(p.label);
            if (l == labels.end()) {
                fault("no road line is labelled '" + p.label + "'",
                      "label the line as '" + p.label + ": straight 3', say");
                continue;
            }
            m.road = l->second;
        } else {
            m.road = p.road;
        }
        const roadline& r = plan.road[m.road];
        double length = 0;
        for (int type : r.types)
            length += piecelen(type);
        if (m.at > length) {
            char text[96];
            std::snprintf(text, sizeof text, "%g m along a road line of %g m", m.at, length);
            fault(text, "'at' counts metres from where the line (line " + std::to_string(r.line) +
                            ") begins");
        }
        if (m.kind == markkind::barrels || m.kind == markkind::bales) {
            const size_t k = std::min(r.types.size() - 1, size_t(m.at / piecelen(r.types[0])));
            if (!iscurved(r.types[k]))
                fault("barrels and bales stand on a curve's outer shoulder",
                      "put them after a curve, or name one with 'beside LABEL'");
        }
        gates += m.kind == markkind::gate;
    }
    if (gates != 0 && gates != 2) {
        line = 0;
        fault("the layout has " +
                  (gates == 1 ? std::string("one gate") : std::to_string(gates) + " gates"),
              "teleporter gates come in a pair: drive through the first on the shoulder and "
              "you come out of the second, going the road's way");
    }
    if (plan.road.empty()) {
        line = 0;
        fault("the layout lays no road", "begin with the straight the car starts on, e.g. "
                                         "straight 3");
    } else if (plan.road[0].types[0] != ty::road && plan.road[0].types[0] != ty::start) {
        line = plan.road[0].line;
        fault("the car starts on a curve", "begin the road with the straight the car starts "
                                           "on, e.g. straight 3");
    }
}

// The layout `text`, named `path` in messages.
bool parselayout(const std::string& text, const std::string& path, layoutplan& plan)
{
    plan = layoutplan{};
    plan.file = path;
    reader r{plan, {}};
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        r.line++;
        l = l.substr(0, l.find('#'));
        std::istringstream words(l);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (!w.empty())
            r.item(w);
    }
    r.resolve();
    return passed(r.faults);
}

}  // namespace

const char* markname(markkind kind)
{
    return marknames[static_cast<int>(kind)];
}

bool readlayout(const std::string& path, layoutplan& plan)
{
    std::error_code e;
    std::ifstream f;
    if (std::filesystem::is_regular_file(path, e))
        f.open(path, std::ios::binary);
    // A byte more than a layout holds at most: a longer file is told
    // without being read whole.
    std::string text(f.is_open() ? longestlayout + 1 : 0, '\0');
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(f.gcount()));
    if (!f.is_open() || f.bad()) {
        std::fprintf(stderr, "trackgen: cannot read the layout %s\n", printable(path).c_str());
        return false;
    }
    if (text.size() > longestlayout) {
        std::fprintf(stderr, "trackgen: the layout %s is longer than a layout may be (%ju bytes)\n",
                     printable(path).c_str(), longestlayout);
        return false;
    }
    return parselayout(text, path, plan);
}

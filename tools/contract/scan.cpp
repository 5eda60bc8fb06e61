// The token scan: the track's files read token by token with the readers'
// own token reader, for what the readers take without a word.
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "files/reader.h"
#include "tools/contract/contract.h"

namespace {

// Tokens after the count of each type file's entries, by the kind of file.
constexpr int colourwidth = 5;  // first last R G B
constexpr int refwidth = 3;     // x y z
constexpr int orientwidth = 6;  // first last mode px py pz
constexpr int vertexwidth = 3;  // x y z
constexpr int facewidth = 4;    // label a b c
constexpr int typewidth = 4;    // an "objtypes" entry: four file names
constexpr int objectwidth = 9;  // an "objects" entry

// The tokens after the keyword of a section without a count (R G B, FR FG
// FB, cars and speed); 0 for the other codes.
int settingwidth(int code)
{
    switch (code) {
    case SECTION_BACKGROUND:
    case SECTION_CLFACTORS:
        return 3;
    case SECTION_TRAFFIC:
        return 2;
    default:
        return 0;
    }
}

// "DECLARED declared, N found", and the tokens left over after the last
// whole entry.
std::string declaredfound(const std::string& declared, int whole, int over)
{
    std::string text = declared + " declared, " + std::to_string(whole) + " found";
    if (over > 0)
        text += " and " + std::to_string(over) + " token" + (over == 1 ? "" : "s") + " more";
    return text;
}

// A track file read token by token, each token also as the bytes the file
// holds for it: the reader's token ends at a NUL byte inside it.
struct scanner {
    trackreader f;
    std::string raw;   // the token's bytes, NULs included
    bool cut = false;  // the token was cut at the length limit

    explicit scanner(const std::string& name) : f(name.c_str()) {}

    // The next token; false once the file is exhausted.
    bool next()
    {
        std::FILE* file = f.file.get();
        const long before = std::ftell(file);
        const int result = f.next();
        const long after = std::ftell(file);
        raw.clear();
        cut = result == 1 && !std::feof(file);
        if (before >= 0 && after > before && std::fseek(file, before, SEEK_SET) == 0) {
            std::string bytes(static_cast<size_t>(after - before), '\0');
            const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
            bytes.resize(got);
            size_t start = 0;
            while (start < bytes.size() && verdel(static_cast<unsigned char>(bytes[start])))
                start++;
            // The terminator (a delimiter, or the 21st character of a cut
            // token) is not part of the token.
            size_t end = bytes.size();
            if (result == 0 || cut)
                end = end > start ? end - 1 : start;
            raw = bytes.substr(start, end - start);
            std::fseek(file, after, SEEK_SET);
        }
        return !(f.token[0] == '\0' && f.exhausted() && raw.empty());
    }
};

struct scan {
    findings& found;
    findings& counts;
    bool pending = false;  // the token last read starts the next section

    void nul(const scanner& s)
    {
        if (s.raw.find('\0') == std::string::npos)
            return;
        // Made printable here: the NUL would end the text.
        report(found, level::warning, s.f.name, s.f.line,
               "token '%s' holds a NUL byte: it is read only up to it, as '%s'",
               printable(s.raw).c_str(), s.f.token);
    }

    bool next(scanner& s)
    {
        const bool more = s.next();
        nul(s);
        return more;
    }

    // A vertex coordinate: not class-checked; the reader takes the longest
    // leading part that forms a number.
    void vertex(const scanner& s)
    {
        const char* token = s.f.token;
        const int cls = detsir(token);
        if (cls == TOKEN_INTEGER || cls == TOKEN_NUMBER)
            return;
        char* end = nullptr;
        const float value = static_cast<float>(std::strtod(token, &end));
        const size_t used = static_cast<size_t>(end - token), size = std::strlen(token);
        if (used == 0)
            report(found, level::warning, s.f.name, s.f.line,
                   "vertex coordinate '%s' is not a number: it is read as 0", token);
        else if (used < size)
            report(found, level::warning, s.f.name, s.f.line,
                   "vertex coordinate '%s' is not a plain number: only its leading part '%s' is "
                   "read, as %g",
                   token, std::string(token, used).c_str(), value);
        else
            report(found, level::warning, s.f.name, s.f.line,
                   "vertex coordinate '%s' is a form that only vertex fields accept (no number "
                   "elsewhere in a track): it is read as %g",
                   token, value);
    }

    // The rest of a type file after its count: how many tokens it holds.
    int rest(scanner& s)
    {
        int n = 0;
        while (next(s))
            n++;
        return n;
    }

    // A count whose entries of `width` tokens each should be all that
    // follows it.
    void entries(scanner& s, int declared, int countline, int width, const char* what)
    {
        const int held = rest(s);
        if (static_cast<long long>(declared) * width == held)
            return;
        const std::string text =
            declaredfound(std::to_string(declared) + " " + what + (declared == 1 ? "" : "s"),
                          held / width, held % width);
        report(found, level::warning, s.f.name, countline, "%s", text.c_str());
    }

    // Reads an integer count; false when the token is none (the reader
    // refuses it).
    bool count(scanner& s, int& n)
    {
        if (!next(s) || detsir(s.f.token) != TOKEN_INTEGER || std::strlen(s.f.token) > 9)
            return false;
        n = std::atoi(s.f.token);
        return true;
    }

    // False when the file cannot be opened: the reader stops there.
    bool typefile(const std::string& name, int kind)
    {
        scanner s(name);
        if (!s.f.file)
            return false;
        scanfile(s, name, kind);
        return true;
    }

    void scanfile(scanner& s, const std::string& name, int kind)
    {
        int n = 0;
        if (!count(s, n))
            return;
        const int countline = s.f.line;
        switch (kind) {
        case 0: {
            int nf = 0;
            if (!count(s, nf))
                return;
            long long held = 0;
            for (long long k = 0; k < static_cast<long long>(n) * vertexwidth && next(s); k++) {
                vertex(s);
                held++;
            }
            held += rest(s);
            const long long want =
                static_cast<long long>(n) * vertexwidth + static_cast<long long>(nf) * facewidth;
            if (held != want)
                report(found, level::warning, name, countline,
                       "%d vertices and %d faces declared, %lld tokens; the file holds %lld", n, nf,
                       want, held);
            break;
        }
        case 1:
            entries(s, n, countline, colourwidth, "colour range");
            break;
        case 2:
            entries(s, n, countline, refwidth, "reference point");
            break;
        default:
            entries(s, n, countline, orientwidth, "orientation range");
            break;
        }
    }

    // A file name of the scene command file at the token limit.
    void filename(const scanner& s)
    {
        if (s.cut)
            report(found, level::warning, s.f.name, s.f.line,
                   "file name '%s' is cut at %d characters, the most a token holds: the reader "
                   "opens it as cut, drops the character after it and takes the rest as the "
                   "next token",
                   s.f.token, toklen);
        else if (std::strlen(s.f.token) == toklen)
            report(found, level::warning, s.f.name, s.f.line,
                   "file name '%s' has %d characters, the most a token holds: it may "
                   "have been cut",
                   s.f.token, toklen);
    }

    // The entries of a section that declares a count: entries of `width`
    // tokens until the next keyword or the end of the file.
    void section(scanner& s, int width, const char* keyword, int declared, int countline,
                 std::vector<std::array<std::string, 4>>* names)
    {
        int whole = 0, over = 0;
        while (next(s)) {
            // No file name or number is a keyword: one ends the section
            // wherever it stands.
            if (identcom(s.f.token) != SECTION_NONE)
                break;
            if (names) {
                if (over == 0)
                    names->emplace_back();
                filename(s);
                names->back()[over] = s.f.token;
            }
            if (++over == width)
                whole++, over = 0;
        }
        if (whole != declared || over != 0) {
            const std::string text =
                declaredfound(std::string(keyword) + " " + std::to_string(declared), whole, over);
            report(counts, level::warning, s.f.name, countline, "%s", text.c_str());
        }
        pending = s.f.token[0] != '\0' || !s.f.exhausted();
    }
};

}  // namespace

scanned scantrack(const std::string& scenepath)
{
    scanned out;
    scan sc{out.found, out.counts};
    scanner s(scenepath);
    if (!s.f.file)
        return out;
    std::vector<std::array<std::string, 4>> names;
    int declaredtypes = -1;
    for (;;) {
        if (!sc.pending && !sc.next(s))
            break;
        sc.pending = false;
        const int code = identcom(s.f.token);
        if (code == SECTION_OBJTYPES || code == SECTION_OBJECTS) {
            int n = 0;
            if (!sc.count(s, n))
                break;
            if (code == SECTION_OBJTYPES && declaredtypes < 0) {
                declaredtypes = n;
                sc.section(s, typewidth, "objtypes", n, s.f.line, &names);
            } else if (code == SECTION_OBJTYPES) {
                break;  // a second "objtypes" section is refused
            } else
                sc.section(s, objectwidth, "objects", n, s.f.line, nullptr);
        } else if (const int width = settingwidth(code); width > 0) {
            for (int k = 0; k < width; k++)
                sc.next(s);
        } else {
            break;  // the reader refuses the rest
        }
    }
    // The reader opens the files of the declared types alone.
    if (names.size() > static_cast<size_t>(declaredtypes))
        names.resize(declaredtypes);
    std::set<std::pair<std::string, int>> seen;
    for (const auto& type : names)
        for (int k = 0; k < 4; k++)
            if (seen.insert({type[k], k}).second && !sc.typefile(type[k], k))
                return out;
    return out;
}

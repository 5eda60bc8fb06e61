#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "files/files.h"
#include "files/reader.h"

namespace {

// Control bytes, which a terminal may act on: those below 32, and 127.
constexpr unsigned char controlend = 32;
constexpr unsigned char controldel = 127;

// A line count stops at INT_MAX instead of overflowing: only a file of
// gigabytes of line feeds gets there, and its messages then name that line.
void nextline(int& line)
{
    if (line < INT_MAX)
        line++;
}

}  // namespace

std::FILE* openregular(const char* path)
{
    // The name is looked at first, so that no device is ever opened (an
    // open alone may act on one); then the type is checked again on what
    // was opened, in case the name was changed in between. Opened without
    // blocking, since a FIFO without a writer blocks in a blocking open.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // A regular file is read as any other, blocking.
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "r");
    if (!f)
        close(fd);
    return f;
}

std::string printable(std::string_view text)
{
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < controlend || c == controldel) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

int verdel(int c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == ':';
}

int vercrl(int c)
{
    return c >= 'a' && c <= 'z';
}

int vercrcf(int c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

int detsir(const char* token)
{
    if (vercrl(token[0])) {
        for (int i = 1; token[i] != '\0' && !verdel(token[i]); i++)
            if (!vercrl(token[i]))
                return TOKEN_INVALID;
        return TOKEN_WORD;
    }
    if (!vercrcf(token[0]) && token[0] != '-')
        return TOKEN_INVALID;
    int points = token[0] == '.';
    int i = 1;
    for (; token[i] != '\0' && !verdel(token[i]); i++) {
        if (!vercrcf(token[i]))
            return TOKEN_INVALID;
        points += token[i] == '.';
    }
    if (points > 1 || (points == 1 && i == 1))
        return TOKEN_INVALID;
    if (points == 0 && token[0] != '-')
        return TOKEN_INTEGER;
    return TOKEN_NUMBER;
}

int fisgetw(std::FILE* file, tokenbuf& token, int& line, int& sem2)
{
    if (sem2) {
        nextline(line);
        sem2 = 0;
    }
    int c;
    do {
        c = std::fgetc(file);
        if (c == '\n')
            nextline(line);
    } while (c != EOF && verdel(c));

    // Positions 0..toklen: the character at the last one filled is the
    // terminator (a delimiter, the end of the file, or the 21st character of
    // a longer token), and is overwritten with the NUL.
    int n = 0;
    token[0] = static_cast<char>(c);
    while (n < toklen && c != EOF && !verdel(c)) {
        c = std::fgetc(file);
        token[++n] = static_cast<char>(c);
    }
    const int result = c != EOF && verdel(c) ? 0 : 1;
    if (c == '\n')
        sem2 = 1;
    token[n] = '\0';
    return result;
}

void afermex(const char* name, int line, const char* token, int expected)
{
    // What each expected class is called in the message; a number may be
    // written as an integer.
    static constexpr const char* classname[] = {"integer", "word", "number"};
    const int found = detsir(token);
    const bool accepted = found == expected || (expected == TOKEN_NUMBER && found == TOKEN_INTEGER);
    if (!accepted)
        trackfail("Error: '%s' line %d - %s expected, got '%s'\r\n", name, line,
                  classname[expected], token);
}

int32_t trackreader::integer()
{
    next();
    afermex(name, line, token, TOKEN_INTEGER);
    // Checked after every digit, so the value never grows past
    // 10 * INT32_MAX + 9.
    int64_t value = 0;
    for (const char* p = token; *p != '\0'; p++) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX)
            trackfail("Error: '%s' line %d - integer '%s' out of range\r\n", name, line, token);
    }
    return static_cast<int32_t>(value);
}

double trackreader::number()
{
    next();
    afermex(name, line, token, TOKEN_NUMBER);
    return std::strtod(token, nullptr);
}

const char* trackreader::word()
{
    next();
    afermex(name, line, token, TOKEN_WORD);
    return token;
}

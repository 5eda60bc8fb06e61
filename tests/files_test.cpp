/*
 * Exercises the track file readers from the bottom up: single characters, tokens, the four kinds
 * of object type file, and then a scene command file that brings them together through citfiscom.
 * Many tests walk a table of input texts and expected results; refusals are compared as whole
 * messages, which failureof returns and which are empty when the call goes through. Tests that
 * need files write them into a temporary working directory, because names inside track files are
 * taken relative to it. Loaded types are read back from the globals fceglob and refglob. Faces,
 * types, objects and reference points are numbered from 1, with entry 0 a filler.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/files.h"

namespace {

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text is on disk before the next reader opens it, and binary mode keeps line ends and control
// bytes as given. Inside this namespace the name hides the POSIX call, which is why pipes are
// filled with ::write.
void write(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// Every test that reads files runs in a directory of its own, so that the
// short names that the track files use stand for files of that test alone.
class InDirectory : public ::testing::Test {
protected:
    // The old working directory is saved before the move, since TearDown has to return to it. A
    // failed ASSERT here ends the set-up and the test body is then not run.
    void SetUp() override
    {
        before = std::filesystem::current_path();
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/files_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::filesystem::current_path(dir);
    }
    // Leaves the directory before deleting it, so that the process does not stay in one that is
    // gone. As dir is an absolute path, this also works after a test has moved on to another
    // directory. freetypes comes last so that the types one test loaded do not reach the next.
    void TearDown() override
    {
        std::filesystem::current_path(before);
        std::filesystem::remove_all(dir);
        freetypes();
    }
    std::filesystem::path dir, before;
};

// ---- Token reader ----------------------------------------------------------

TEST(Tokens, CharacterSets)
{
    // The range takes in each unsigned byte value and -1, the end-of-file value of the C readers,
    // which belongs to none of the three sets.
    for (int c = -1; c < 256; c++) {
        const bool delimiter = c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == ':';
        EXPECT_EQ(verdel(c), delimiter ? 1 : 0) << c;
        EXPECT_EQ(vercrl(c), c >= 'a' && c <= 'z' ? 1 : 0) << c;
        EXPECT_EQ(vercrcf(c), (c >= '0' && c <= '9') || c == '.' ? 1 : 0) << c;
    }
}

// The class is found from the characters up to the first delimiter: "12:x" is an integer because
// the scan stops at the colon, and "ab c!" is a word because the "!" comes after the blank. A lone
// "-" and "-." pass as numbers although "." does not, and the sign is accepted in front alone, so
// "1-" is invalid.
TEST(Tokens, Classes)
{
    const struct {
        const char* token;
        int want;
    } cases[] = {
        {"12", TOKEN_INTEGER},   {"007", TOKEN_INTEGER},       {"12:x", TOKEN_INTEGER},
        {"road", TOKEN_WORD},    {"ab c!", TOKEN_WORD},        {"12.5", TOKEN_NUMBER},
        {".5", TOKEN_NUMBER},    {"5.", TOKEN_NUMBER},         {"-", TOKEN_NUMBER},
        {"-.", TOKEN_NUMBER},    {"-5", TOKEN_NUMBER},         {"-.5", TOKEN_NUMBER},
        {"", TOKEN_INVALID},     {".", TOKEN_INVALID},         {"1.2.3", TOKEN_INVALID},
        {"--1", TOKEN_INVALID},  {"+1", TOKEN_INVALID},        {"1e3", TOKEN_INVALID},
        {"Road", TOKEN_INVALID}, {"road2", TOKEN_INVALID},     {"x-y", TOKEN_INVALID},
        {"1-", TOKEN_INVALID},   {"\xe9t\xe9", TOKEN_INVALID},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detsir(c.token), c.want) << "'" << c.token << "'";
}

// The check is wider than the classes in one direction: where a number is expected an integer
// token such as "12" passes, but where an integer is expected "5.0" and "-5" fail. Exponents and a
// leading plus are refused here.
TEST(Tokens, GrammarCheck)
{
    const struct {
        int expected;
        const char* token;
        bool accepted;
    } cases[] = {
        {TOKEN_NUMBER, "12", true},   {TOKEN_NUMBER, "12.5", true},   {TOKEN_NUMBER, ".5", true},
        {TOKEN_NUMBER, "5.", true},   {TOKEN_NUMBER, "-", true},      {TOKEN_NUMBER, "1e3", false},
        {TOKEN_NUMBER, "+1", false},  {TOKEN_NUMBER, "1.2.3", false}, {TOKEN_NUMBER, ".", false},
        {TOKEN_NUMBER, "--1", false}, {TOKEN_NUMBER, "", false},      {TOKEN_INTEGER, "007", true},
        {TOKEN_INTEGER, "-5", false}, {TOKEN_INTEGER, "5.0", false},  {TOKEN_INTEGER, "", false},
        {TOKEN_WORD, "road", true},   {TOKEN_WORD, "Road", false},    {TOKEN_WORD, "road2", false},
        {TOKEN_WORD, "x-y", false},
    };
    // Indexed by the expected class, so the order of the words has to follow the values 0, 1 and 2
    // of TOKEN_INTEGER, TOKEN_WORD and TOKEN_NUMBER.
    const char* what[] = {"integer", "word", "number"};
    for (const auto& c : cases) {
        const std::string want = c.accepted
                                     ? ""
                                     : std::string("Error: 'f.txt' line 7 - ") + what[c.expected] +
                                           " expected, got '" + c.token + "'\r\n";
        // The file name and the 7 are just quoted in the message; no file of that name is needed.
        // An accepted token has to give the empty string.
        EXPECT_EQ(failureof([&] { afermex("f.txt", 7, c.token, c.expected); }), want)
            << what[c.expected] << " '" << c.token << "'";
    }
}

// An escape is a backslash, an x and two lower-case hexadecimal digits, so byte 31 becomes \x1f.
// The last text is built with an explicit length of 7 because it starts with a zero byte, which
// would otherwise end it at once.
TEST(Tokens, PrintableQuotes)
{
    const struct {
        std::string text, want;
    } cases[] = {
        {"", ""},
        {"tracks/road.f", "tracks/road.f"},
        // Bytes from 32 to 126 and from 128 on stay as they are; so does a
        // backslash.
        {" ~\x80\xe9t\xe9\xff", " ~\x80\xe9t\xe9\xff"},
        {"a\\x1b", "a\\x1b"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("\x00\x01\x09\x0a\x0d\x1f\x7f", 7), "\\x00\\x01\\x09\\x0a\\x0d\\x1f\\x7f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(c.text), c.want) << c.want;
}

// A track error of any subsystem shows what it quotes printable: every
// control byte but the line end that closes the message.
TEST(Tokens, TrackErrorsShowControlBytes)
{
    // The carriage return and line feed inside the argument are escaped, while the pair that ends
    // the format goes through unchanged.
    EXPECT_EQ(failureof([] { trackfail("Error: '%s' - %d\r\n", "a\x1b[2J\r\n", 3); }),
              "Error: 'a\\x1b[2J\\x0d\\x0a' - 3\r\n");
    // This format has no line end of its own, so the pair at the end of the quoted name is still
    // escaped: it belongs to the argument and does not close the message.
    EXPECT_EQ(failureof([] { trackfail("File '%s' - too many reference points", "\x7f\r\n"); }),
              "File '\\x7f\\x0d\\x0a' - too many reference points");
}

// One call of fisgetw as seen by the caller. The result is 0 when a delimiter ended the token, and
// 1 when the file ended or the token was cut at 20 characters. The line is the count after the
// call, which is the line the token stands on, because a line feed that ends a token is counted by
// the following call.
struct readtoken {
    std::string text;
    int result;
    int line;
};

// Reads the first n tokens of `text`, with a fresh line count and
// pending-line flag.
std::vector<readtoken> readall(const std::string& text, size_t n)
{
    // The rewind is needed for more than the position: C requires a repositioning or a flush
    // between writing to a stream and reading from it.
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    std::vector<readtoken> got;
    // Both live outside the loop because fisgetw carries them from call to call. Starting them
    // afresh for each token would lose the line feed that the previous token ended on.
    int line = 1, sem2 = 0;
    tokenbuf token;
    // Stops at the count and not at the end of the file, so a caller can ask for tokens past the
    // end and see that each is empty with result 1.
    while (got.size() < n) {
        const int result = fisgetw(f, token, line, sem2);
        // The token is stored as a string of its own, since the next call reuses the buffer.
        got.push_back({token, result, line});
    }
    std::fclose(f);
    return got;
}

TEST(Tokens, Reading)
{
    const std::string twenty = "abcdefghijklmnopqrst";
    const struct {
        const char* what;
        std::string text;
        std::vector<readtoken> want;
    } cases[] = {
        {"colon", "objtypes:3", {{"objtypes", 0, 1}, {"3", 1, 1}, {"", 1, 1}, {"", 1, 1}}},
        {"run of delimiters", "objtypes \t\r\n 3", {{"objtypes", 0, 1}, {"3", 1, 2}}},
        {"25 characters", twenty + "uvwxy", {{twenty, 1, 1}, {"vwxy", 1, 1}, {"", 1, 1}}},
        {"20 characters and a line feed", twenty + "\nz", {{twenty, 0, 1}, {"z", 1, 2}}},
        {"21 characters and a space", twenty + "u v", {{twenty, 1, 1}, {"v", 1, 1}}},
        {"21 characters and a line feed", twenty + "u\nv", {{twenty, 1, 1}, {"v", 1, 2}}},
        {"empty file", "", {{"", 1, 1}, {"", 1, 1}}},
        {"delimiters only", " \r\n\t:\n", {{"", 1, 3}, {"", 1, 3}}},
        {"two empty lines", "a\n\n\nb", {{"a", 0, 1}, {"b", 1, 4}}},
        {"carriage return pairs", "a\r\nb\r\n", {{"a", 0, 1}, {"b", 0, 2}, {"", 1, 3}}},
        {"other bytes", "a,b;c/\x01\xff x\xff", {{"a,b;c/\x01\xff", 0, 1}, {"x\xff", 1, 1}}},
    };
    for (const auto& c : cases) {
        // Asks for exactly as many tokens as the case lists, so the index below is valid in both
        // vectors.
        const auto got = readall(c.text, c.want.size());
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_EQ(got[i].text, c.want[i].text) << c.what << ", token " << i;
            EXPECT_EQ(got[i].result, c.want[i].result) << c.what << ", token " << i;
            EXPECT_EQ(got[i].line, c.want[i].line) << c.what << ", token " << i;
        }
    }
}

// ---- Object type files -------------------------------------------------------

using TypeFiles = InDirectory;

// A faces file holds the vertex count, the face count, three coordinates for each vertex, and then
// a label and three vertex numbers for each face. findnf returns the second count, so "8 12" gives
// 12.
TEST_F(TypeFiles, FacesFile)
{
    write("t.fac", "8 12");
    EXPECT_EQ(findnf("t.fac"), 12);

    // Vertices by the standard conversion without a class check; faces by
    // their vertex numbers, whatever the label.
    write("t.fac", "4 2\n1e3 abc -2.5\n0 1 2\n3 4 5\n6 7 8\nf7 1 2 3\n#2 4 1 2\n");
    // Starts with the filler entry, so that face 1 lands at index 1 and two faces make a size of
    // 3.
    std::vector<facerec> face(1);
    faces(face, "t.fac");
    ASSERT_EQ(face.size(), 3u);
    // Face 1 uses vertices 1, 2 and 3, so its first corner is (1000, 0, -2.5): "1e3" is converted
    // and "abc" becomes 0 without a refusal. Face 2 is "4 1 2", hence x1 = 6 from vertex 4 and z3
    // = 2 from vertex 2.
    const facerec& f = face[1];
    EXPECT_EQ(f.x1, 1000.0f);
    EXPECT_EQ(f.y1, 0.0f);
    EXPECT_EQ(f.z1, -2.5f);
    EXPECT_EQ(f.x2, 0.0f);
    EXPECT_EQ(f.z2, 2.0f);
    EXPECT_EQ(f.x3, 3.0f);
    EXPECT_EQ(f.onesided, 0);
    EXPECT_EQ(face[2].x1, 6.0f);
    EXPECT_EQ(face[2].z3, 2.0f);

    // The longest leading part that forms a number, a hexadecimal form and
    // the extremes of single precision included; below its range is 0.
    write("t.fac", "3 1\n0x1p-3 1.5e2x -3.4028234e38\n3.4028235e38 1e-50 -0x1.8p1\n0 0 0\nf 1 2 3");
    // Cut back to the filler, so that the size afterwards counts the faces of the new file.
    face.resize(1);
    faces(face, "t.fac");
    ASSERT_EQ(face.size(), 2u);
    // 0x1p-3 is 1/8, "1.5e2x" is read up to the x as 150, and -0x1.8p1 is -1.5 times 2, so -3.
    EXPECT_EQ(face[1].x1, 0.125f);
    EXPECT_EQ(face[1].y1, 150.0f);
    EXPECT_EQ(face[1].z1, -FLT_MAX);
    EXPECT_EQ(face[1].x2, FLT_MAX);  // rounded down to the largest float
    EXPECT_EQ(face[1].y2, 0.0f);
    EXPECT_EQ(face[1].z2, -3.0f);

    // A vertex count far beyond the file with no faces: the missing
    // vertices are never needed.
    write("t.fac", "2000000000 0 1 2 3");
    face.resize(1);
    faces(face, "t.fac");
    EXPECT_EQ(face.size(), 1u);
}

// The line in a message is that of the token that failed. "-3" is refused as no integer before any
// range check, since integer tokens have no sign. When the file ends inside the vertex list the
// absent coordinates raise no error by themselves; the empty token is caught at the first vertex
// number, which is checked strictly. The coordinate check applies to the converted leading part,
// so "infx" is refused as infinite while the message quotes the whole token.
TEST_F(TypeFiles, FacesFileRefusals)
{
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"3 1 0 0 0 1 0 0 0 1 0\nf1 1 2 0",
         "Error: 't.fac' line 2 - vertex 0 out of range 1 to 3\r\n"},
        {"3 1 0 0 0 1 0 0 0 1 0\nf1 4 2 3",
         "Error: 't.fac' line 2 - vertex 4 out of range 1 to 3\r\n"},
        {"3 1 0 0 0 1 0 0 0 1 0 f1 1 2 -3",
         "Error: 't.fac' line 1 - integer expected, got '-3'\r\n"},
        // The file ends inside the vertex list: the first vertex number fails.
        {"3 1\n0 0 0\n1\n", "Error: 't.fac' line 4 - integer expected, got ''\r\n"},
        {"2000000000 1\n1 2 3", "Error: 't.fac' line 2 - integer expected, got ''\r\n"},
        // A face count far beyond the file fails where the file ends.
        {"1 2000000000 0 0 0 f 1 1 1\n", "Error: 't.fac' line 2 - integer expected, got ''\r\n"},
        {"3 2147483648", "Error: 't.fac' line 1 - integer '2147483648' out of range\r\n"},
        {"99999999999999999999 1",
         "Error: 't.fac' line 1 - integer '99999999999999999999' out of range\r\n"},
        {"x 1", "Error: 't.fac' line 1 - integer expected, got 'x'\r\n"},
        // Coordinates that are no finite number in single precision.
        {"1 0\n0 nan 0", "Error: 't.fac' line 2 - vertex coordinate 'nan' out of range\r\n"},
        {"1 0\n0 0\n-NAN(1)",
         "Error: 't.fac' line 3 - vertex coordinate '-NAN(1)' out of range\r\n"},
        {"1 0\ninf 0 0", "Error: 't.fac' line 2 - vertex coordinate 'inf' out of range\r\n"},
        {"1 0\n0 0 -Infinity",
         "Error: 't.fac' line 2 - vertex coordinate '-Infinity' out of range\r\n"},
        {"2 0\n0 0 0\n0 1e39 0",
         "Error: 't.fac' line 3 - vertex coordinate '1e39' out of range\r\n"},
        {"1 0 -1e39 0 0", "Error: 't.fac' line 1 - vertex coordinate '-1e39' out of range\r\n"},
        {"1 0 3.4028236e38 0 0",
         "Error: 't.fac' line 1 - vertex coordinate '3.4028236e38' out of range\r\n"},
        {"1 0 0x1p128 0 0", "Error: 't.fac' line 1 - vertex coordinate '0x1p128' out of range\r\n"},
        {"1 0 1e400 0 0", "Error: 't.fac' line 1 - vertex coordinate '1e400' out of range\r\n"},
        {"1 0 0 0 infx", "Error: 't.fac' line 1 - vertex coordinate 'infx' out of range\r\n"},
    };
    for (const auto& c : cases) {
        write("t.fac", c.text);
        std::vector<facerec> face(1);
        EXPECT_EQ(failureof([&] { faces(face, "t.fac"); }), c.want) << c.text;
    }
    // The largest int is still accepted, one below the count refused above. findnf reads the two
    // counts and no more, so the absent faces do not matter.
    write("t.fac", "1 2147483647");
    EXPECT_EQ(findnf("t.fac"), 2147483647);
}

// A colour file holds a count and then ranges, each with a first face, a last face, red, green and
// blue. Ranges apply in file order and a later one wins: faces 1 to 10 turn red, then 5 and 6
// blue. The range from 12 to 11 is empty, so faces 11 and 12 keep the white that a new facerec
// starts with.
TEST_F(TypeFiles, ColourRanges)
{
    std::vector<facerec> face(13);
    write("t.col", "3\n1 10 255 0 0\n5 6 0 0 255\n12 11 1 2 3\n");
    readcolor(face, 12, "t.col");
    for (int k = 1; k <= 12; k++) {
        const bool blue = k == 5 || k == 6, white = k > 10;
        EXPECT_EQ(face[k].red, blue ? 0 : 255) << k;
        EXPECT_EQ(face[k].green, white ? 255 : 0) << k;
        EXPECT_EQ(face[k].blue, blue || white ? 255 : 0) << k;
    }

    const struct {
        const char* text;
        const char* want;
    } refusals[] = {
        {"1\n0 3 1 1 1", "Error: 't.col' line 2 - face 0 out of range 1 to 12\r\n"},
        {"1\n1\n13 1 1 1", "Error: 't.col' line 3 - face 13 out of range 1 to 12\r\n"},
        {"2\n1 2 1 1 1\n", "Error: 't.col' line 3 - integer expected, got ''\r\n"},
    };
    for (const auto& c : refusals) {
        write("t.col", c.text);
        EXPECT_EQ(failureof([&] { readcolor(face, 12, "t.col"); }), c.want) << c.text;
    }
}

// The limit is 19 points. The file gives point i the coordinates i, -i.5 and 0.25, so each value
// that is read back shows which point and which axis it came from.
TEST_F(TypeFiles, ReferencePoints)
{
    std::string text = "19\n";
    for (int i = 1; i <= 19; i++)
        text += std::to_string(i) + " -" + std::to_string(i) + ".5 0.25\n";
    write("t.ref", text);
    EXPECT_EQ(findnref("t.ref"), 19);
    // Zeroed in advance, so that x[20] staying 0 shows that nothing is stored beyond the last
    // point.
    double x[21] = {}, y[21] = {}, z[21] = {};
    readref(x, y, z, "t.ref");
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(y[19], -19.5);
    EXPECT_EQ(z[19], 0.25);
    EXPECT_EQ(x[20], 0.0);

    // The file holds a count and no points, so the message shows that the count is refused before
    // any point is read.
    write("t.ref", "20\n");
    EXPECT_EQ(failureof([] { findnref("t.ref"); }), "File 't.ref' - too many reference points");
    EXPECT_EQ(failureof([&] { readref(x, y, z, "t.ref"); }),
              "File 't.ref' - too many reference points");
    // Coordinates here go through the strict number check, so "1e3" is refused, whereas the
    // vertices of a faces file take it as 1000.
    write("t.ref", "1\n1 1e3 0\n");
    EXPECT_EQ(failureof([&] { readref(x, y, z, "t.ref"); }),
              "Error: 't.ref' line 2 - number expected, got '1e3'\r\n");
}

TEST_F(TypeFiles, Orientation)
{
    // Two faces that show their backs to the origin: N = (0, 0, -1).
    const facerec back{0, 0, 5, 0, 1, 5, 1, 0, 5};
    // The filler and two equal faces, which makes 2 the highest number a range may name.
    const std::vector<facerec> two{{}, back, back};
    const struct {
        const char* text;
        bool swapped;
        int onesided;
    } cases[] = {
        {"1 1 1 v 0 0 0", true, 1},
        {"1 1 1 i 0 0 0", false, 1},
        {"1 1 1 inside 0 0 0", false, 1},
        {"1 1 1 x 0 0 0", false, 0},
        {"1 1 1 v 0 0 9", false, 1},  // from z = 9 the face shows its front
        {"1 1 1 i 0 0 5", true, 1},   // P in the plane: turned by "i" only
        {"1 1 1 v 0 0 5", false, 1},
        {"1 2 1 i 0 0 0", false, 0},  // first above last: no face
        // Each range with the winding the one before left: turned, then back.
        {"2 1 1 v 0 0 0 1 1 i 0 0 0", false, 1},
    };
    // With the point P at the origin, N . (vertex - P) is -1 x 5 = -5, a back, so "v" turns the
    // face and "i" leaves it. From z = 9 it is -1 x -4 = 4, a front, and "v" leaves it. Turning
    // exchanges corners 1 and 2, which shows in y1 and y2, and leaves corner 3 alone. Either word
    // marks the faces of its range one-sided whether or not it turns them; "x" does neither.
    for (const auto& c : cases) {
        // A fresh copy for each case, because ordercl changes the winding in place and its result
        // depends on the winding it finds.
        std::vector<facerec> face = two;
        write("t.ord", c.text);
        ordercl(face, "t.ord");
        const facerec& f = face[1];
        EXPECT_EQ(f.onesided, c.onesided) << c.text;
        EXPECT_EQ(f.y1, c.swapped ? 1.0f : 0.0f) << c.text;
        EXPECT_EQ(f.y2, c.swapped ? 0.0f : 1.0f) << c.text;
        EXPECT_EQ(f.x3, 1.0f) << c.text;
    }

    // The letter has to pass the word check before it is looked at, so an upper-case "I" is an
    // error, unlike the "x" above, which is a word and is passed over.
    const struct {
        const char* text;
        const char* want;
    } refusals[] = {
        {"1 1 1 I 0 0 0", "Error: 't.ord' line 1 - word expected, got 'I'\r\n"},
        {"1 1 1 1 0 0 0", "Error: 't.ord' line 1 - word expected, got '1'\r\n"},
        {"1\n1 3 v 0 0 0", "Error: 't.ord' line 2 - face 3 out of range 1 to 2\r\n"},
        {"1\n0 1 v 0 0 0", "Error: 't.ord' line 2 - face 0 out of range 1 to 2\r\n"},
        {"1 1 1 v 0 0 e", "Error: 't.ord' line 1 - number expected, got 'e'\r\n"},
    };
    for (const auto& c : refusals) {
        std::vector<facerec> face = two;
        write("t.ord", c.text);
        EXPECT_EQ(failureof([&] { ordercl(face, "t.ord"); }), c.want) << c.text;
    }
}

// The readers share one message for a file that cannot be opened. The arrays can stay
// uninitialised and the face count can be 0, because the refusal comes before any of them is used.
TEST_F(TypeFiles, MissingFiles)
{
    std::vector<facerec> face(1);
    double x[21], y[21], z[21];
    const std::function<void()> readers[] = {
        [] { findnf("nope"); },
        [&] { faces(face, "nope"); },
        [&] { readcolor(face, 0, "nope"); },
        [] { findnref("nope"); },
        [&] { readref(x, y, z, "nope"); },
        [&] { ordercl(face, "nope"); },
    };
    for (const auto& read : readers)
        EXPECT_EQ(failureof(read), "File 'nope' could not be open\r\n");
}

// The centre is the middle of the extents and the radius is half the diagonal of the box they
// form: extents 2, 2 and 4 give the root of 4 + 4 + 16 = 24, halved.
TEST(EvalObj, CentreRadiusAndBox)
{
    // x from -1 to 1, y from 0 to 2, z from 0 to 4, spread over two faces;
    // a third face beyond nfaces is not looked at.
    const std::vector<facerec> face{
        {},
        {0, 1, 1, -1, 0, 2, 0, 0, 4},
        {1, 2, 0, 0, 1, 3, 0.5f, 1, 1},
        {9, 9, 9, 9, 9, 9, 9, 9, 9},
    };
    objrec o{};
    // Has to be set before the call, as it bounds the faces looked at. Were the third face
    // included, its 9s would shift the centre and the box.
    o.nfaces = 2;
    eval_obj(face, o);
    EXPECT_EQ(o.xcen, 0.0);
    EXPECT_EQ(o.ycen, 1.0);
    EXPECT_EQ(o.zcen, 2.0);
    EXPECT_EQ(o.radius, static_cast<float>(std::sqrt(24.0) / 2));
    // The box is wider than the extents by 0.2 on each side except the upper x, where 0.8 is
    // added: -1 - 0.2 = -1.2, but 1 + 0.8 = 1.8.
    EXPECT_EQ(o.xmin, -1.2f);
    EXPECT_EQ(o.xmax, 1.8f);
    EXPECT_EQ(o.ymin, -0.2f);
    EXPECT_EQ(o.ymax, 2.2f);
    EXPECT_EQ(o.zmin, -0.2f);
    EXPECT_EQ(o.zmax, 4.2f);
}

// ---- Scene command file --------------------------------------------------------

TEST(Keywords, Codes)
{
    const struct {
        const char* token;
        int code;
    } cases[] = {
        {"objtypes", 1}, {"objects", 2}, {"background", 3}, {"clfactors", 4}, {"traffic", 5},
        {"bkgfile", 6},  {"Objects", 0}, {"object", 0},     {"objectss", 0},  {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identcom(c.token), c.code) << c.token;
}

// What citfiscom hands back, with the outputs it may leave alone preset.
struct scene {
    // The presets are values the tests can tell from loaded ones, so that a field left alone
    // differs from one that was written. The pixel value 0xbeef has to survive each load, as
    // citfiscom sets the three colours but not the pixel.
    std::vector<objrec> objects;
    int count = -1, ntypes = -1, ntraffic = -7;
    float trafspeed = -1;
    bgcolour bg{1, 2, 3, 0xbeef};
};

// Returns what citfiscom hands back directly; the faces and reference data of the types stay
// behind in fceglob and refglob, where the tests look after the call.
scene load(const char* path)
{
    scene s;
    s.objects = citfiscom(path, s.count, s.ntypes, s.bg, s.ntraffic, s.trafspeed);
    return s;
}

class SceneFile : public InDirectory {
protected:
    // The base set-up has to run first, as it moves into the temporary directory where these files
    // belong. tri.fac is a single triangle and none.fac a type without faces. A count of 0 is a
    // complete colour, reference point or orientation file, so "zero" can stand for any of these
    // three.
    void SetUp() override
    {
        InDirectory::SetUp();
        write("tri.fac", "3 1 0 0 0 1 0 0 0 1 0 f 1 2 3");
        write("none.fac", "0 0");
        write("zero", "0");
    }
};

TEST_F(SceneFile, LoadsATrack)
{
    // QUORVEX_TESTS has to be a string literal, since it is joined to the rest of the path at
    // compile time. The move is needed because the scene names its type files relative to the
    // working directory; TearDown undoes it.
    std::filesystem::current_path(QUORVEX_TESTS "/fixtures/files");
    const scene s = load("scene");
    // These counts are asserted, not just expected, so that the indexing further down is never
    // reached with too few entries.
    ASSERT_EQ(s.count, 3);
    EXPECT_EQ(s.ntypes, 3);
    ASSERT_EQ(s.objects.size(), 4u);
    ASSERT_EQ(fceglob.size(), 4u);
    ASSERT_EQ(refglob.size(), 4u);
    EXPECT_EQ(s.bg.red, 44);  // 300, low 8 bits
    EXPECT_EQ(s.bg.green, 0);
    EXPECT_EQ(s.bg.blue, 0);
    EXPECT_EQ(s.bg.pixel, 0xbeef);
    EXPECT_EQ(s.ntraffic, 6);  // the second section
    EXPECT_EQ(s.trafspeed, 12.5f);

    // Factors 2, 1, 0.5 applied once, after the file, though they come first.
    const facerec& tri = fceglob[1][1];
    EXPECT_EQ(tri.red, 255);
    EXPECT_EQ(tri.green, 100);
    EXPECT_EQ(tri.blue, 25);
    ASSERT_EQ(refglob[2].nfaces, 12);
    ASSERT_EQ(fceglob[2].size(), 13u);
    // The colour pattern is that of the ranges test after the factors: 255 x 2 = 510 is held at
    // 255, and 255 x 0.5 = 127.5 is cut to 127.
    for (int k = 1; k <= 12; k++) {
        const facerec& f = fceglob[2][k];
        const bool blue = k == 5 || k == 6, white = k > 10;
        EXPECT_EQ(f.red, blue ? 0 : 255) << k;
        EXPECT_EQ(f.green, white ? 255 : 0) << k;
        EXPECT_EQ(f.blue, blue || white ? 127 : 0) << k;
    }

    // The box is turned inside out from its centre: from a point outside,
    // beyond a side, every face of that side shows its front.
    for (int k = 1; k <= 12; k++) {
        const facerec& f = fceglob[2][k];
        EXPECT_EQ(f.onesided, 1) << k;
        const float v[3][3] = {{f.x1, f.y1, f.z1}, {f.x2, f.y2, f.z2}, {f.x3, f.y3, f.z3}};
        const float centre[3] = {0, 1, 2};
        // Starts at the centre and moves along the one axis on which the three corners agree, to
        // ten times the distance of that side. For the side z = 4 the eye goes to 2 + 10 x 2 = 22,
        // well outside the box.
        float eye[3] = {0, 1, 2};
        for (int axis = 0; axis < 3; axis++)
            if (v[0][axis] == v[1][axis] && v[1][axis] == v[2][axis])
                eye[axis] = centre[axis] + 10 * (v[0][axis] - centre[axis]);
        float a, b, c, d;
        // The coefficients a, b and c form the normal given by the corner order. A positive
        // product with the vector from the eye to a corner means that the eye sees the front, the
        // same sign rule as in the orientation test. d is not needed, as a corner serves as the
        // point on the plane.
        findplan(fceglob[2], k, a, b, c, d);
        EXPECT_GT(a * (f.x1 - eye[0]) + b * (f.y1 - eye[1]) + c * (f.z1 - eye[2]), 0) << k;
    }

    // Turned about z, then y, then x by a quarter turn each, then moved.
    const objrec& o1 = s.objects[1];
    EXPECT_EQ(o1.type, 1);
    EXPECT_EQ(o1.kind, 4);
    EXPECT_EQ(o1.link, 2);
    // The first row is the object's origin and the others are the tips of its unit axes. The x
    // axis goes to y in the turn about z, stays there in the turn about y, and goes to z in the
    // turn about x, so its tip is (1, 2, 3) + (0, 0, 1) = (1, 2, 4). Another order of turns would
    // give another frame. The comparison allows 1e-6 because the cosine of a quarter turn is not
    // exactly 0 in floating point.
    const double frame[4][3] = {{1, 2, 3}, {1, 2, 4}, {1, 1, 3}, {2, 2, 3}};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(o1.fx[k], frame[k][0], 1e-6) << k;
        EXPECT_NEAR(o1.fy[k], frame[k][1], 1e-6) << k;
        EXPECT_NEAR(o1.fz[k], frame[k][2], 1e-6) << k;
    }

    const objrec& o2 = s.objects[2];
    EXPECT_EQ(o2.nfaces, 12);
    EXPECT_EQ(o2.nref, 2);
    EXPECT_EQ(o2.x[1], -1.0);
    EXPECT_EQ(o2.z[2], 4.0);
    EXPECT_EQ(o2.kind, 5);
    EXPECT_EQ(o2.ycen, 1.0);
    EXPECT_EQ(o2.zmax, 4.2f);

    // '3 0 0 10 0 0 0 2 0': points, centre and frame 10 further along z, the
    // box as the type gives it.
    const objrec& o3 = s.objects[3];
    EXPECT_EQ(o3.type, 3);
    EXPECT_EQ(o3.kind, 2);
    EXPECT_EQ(o3.link, 0);
    ASSERT_EQ(o3.nref, 3);
    EXPECT_EQ(o3.z[1], 10.0);
    EXPECT_EQ(o3.z[2], 20.0);
    EXPECT_EQ(o3.x[3], 0.5);
    EXPECT_EQ(o3.z[3], 12.0);
    EXPECT_EQ(o3.zcen, 15.0);
    EXPECT_EQ(o3.ycen, 0.5);
    EXPECT_EQ(o3.fz[0], 10.0);
    EXPECT_EQ(o3.fz[3], 11.0);
    EXPECT_EQ(o3.fx[1], 1.0);
    // The move shows in zcen, 5 + 10 = 15, but not in the box: zmax is 10 + 0.2 and not 20.2. Code
    // that uses the box of a placed object has to reckon with it being in the coordinates of the
    // type.
    EXPECT_EQ(o3.zmin, -0.2f);
    EXPECT_EQ(o3.zmax, 10.2f);
    EXPECT_EQ(o3.xmax, 1.3f);
}

// The optional last argument collects where each entry came from: the line of each object, and the
// name and line of the four files of each type, in the order faces, colours, reference points,
// orientation. load leaves it out.
TEST_F(SceneFile, PlacesOfTheEntries)
{
    std::filesystem::current_path(QUORVEX_TESTS "/fixtures/files");
    scene s;
    // Filled with junk on purpose: citfiscom has to replace the old contents, not append to them,
    // or the list of lines below would start with the 4s.
    sceneplaces places{{4, 4}, {}};  // overwritten
    s.objects = citfiscom("scene", s.count, s.ntypes, s.bg, s.ntraffic, s.trafspeed, &places);
    EXPECT_EQ(places.objectline, (std::vector<int>{0, 11, 12, 13}));
    ASSERT_EQ(places.typefiles.size(), 4u);
    const char* names[4] = {"box.fac", "box.col", "box.ref", "box.ord"};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(places.typefiles[2][k].name, names[k]);
        EXPECT_EQ(places.typefiles[2][k].line, 7);
    }
    EXPECT_EQ(places.typefiles[3][3].name, "flat.ord");
}

// Both sections are present with a count of 0, which is enough for a valid track. Without a
// background section the colours become 130, 160 and 200 in place of the preset 1, 2 and 3, while
// the traffic values keep their presets. The one object is the filler entry.
TEST_F(SceneFile, EmptyTrack)
{
    write("s", "objtypes 0 objects 0");
    const scene s = load("s");
    EXPECT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.ntypes, 0);
    EXPECT_EQ(s.bg.red, 130);
    EXPECT_EQ(s.bg.green, 160);
    EXPECT_EQ(s.bg.blue, 200);
    EXPECT_EQ(s.bg.pixel, 0xbeef);
    EXPECT_EQ(s.ntraffic, -7);  // no traffic section: left as they were
    EXPECT_EQ(s.trafspeed, -1.0f);
}

// Whatever is not a regular file is refused as a file that cannot be
// opened, at once: a FIFO without a writer (which blocks a blocking open),
// one with a writer and text waiting in it, a directory, /dev/stdin on a
// pipe, devices that never end or would block a read, and a link to a FIFO.
// Each read gets 10 s before the alarm ends the test as a hang.
TEST_F(SceneFile, NonRegularFilesAreRefusedWithoutBlocking)
{
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_EQ(mkfifo("fed", 0600), 0);
    const int fed = open("fed", O_RDWR);  // reader and writer both, so no open of it blocks
    ASSERT_GE(fed, 0);
    // A valid faces file, so a reader that did accept the pipe would find good text and not fail
    // by chance on its contents.
    const std::string text = "3 1 0 0 0 1 0 0 0 1 0 f 1 2 3\n";
    ASSERT_EQ(::write(fed, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::filesystem::create_directory("dir");
    std::filesystem::create_symlink("fifo", "link");
    // Standard input a pipe with the same text waiting in it.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    ASSERT_EQ(::write(pipefd[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Keeps the real standard input, which the rest of the test program needs back after the loop.
    const int savedin = dup(0);
    ASSERT_EQ(dup2(pipefd[0], 0), 0);

    std::vector<facerec> face(1);
    double x[21], y[21], z[21];
    for (const char* name :
         {"fifo", "fed", "dir", "link", "/dev/stdin", "/dev/null", "/dev/zero", "/dev/ptmx"}) {
        const std::string n = name;
        const std::function<void()> readers[] = {
            [&] { findnf(name); },
            [&] { faces(face, name); },
            [&] { readcolor(face, 0, name); },
            [&] { findnref(name); },
            [&] { readref(x, y, z, name); },
            [&] { ordercl(face, name); },
        };
        for (const auto& read : readers) {
            // Each call replaces the alarm still pending, so the ten seconds start anew for each
            // reader and do not add up over the loop.
            alarm(10);
            EXPECT_EQ(failureof(read), "File '" + n + "' could not be open\r\n");
        }
        alarm(10);
        // The scene command file has its own wording, with "Error:" in front and no quotes around
        // the name. Named as a type file inside a scene, the same path gives the wording of the
        // type readers.
        EXPECT_EQ(failureof([&] { load(name); }), "Error: File " + n + " could not be open\r\n");
        // The special file stands first in the entry, where the faces file belongs, so it is
        // refused before "c" matters, although no file "c" exists here.
        write("s", "objtypes 1 " + n + " c zero zero objects 0");
        EXPECT_EQ(failureof([] { load("s"); }), "File '" + n + "' could not be open\r\n");
        alarm(0);
    }
    // Nothing was read: the texts still wait.
    char got[64];
    // The buffer is larger than the text, so a full count shows that no reader took even one byte
    // from the pipe.
    EXPECT_EQ(read(fed, got, sizeof got), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(read(0, got, sizeof got), static_cast<ssize_t>(text.size()));
    dup2(savedin, 0);
    close(savedin);
    close(pipefd[0]);
    close(pipefd[1]);
    close(fed);
}

// The names are taken relative to the working directory, wherever the scene
// command file lies; one may reach out of it, or be a link to a file.
TEST_F(SceneFile, TypeFilesOutsideTheSceneDirectory)
{
    std::filesystem::create_directory("w");
    // A link target is resolved from the directory of the link, so ../tri.fac leads from w to the
    // file one level up.
    std::filesystem::create_symlink("../tri.fac", "w/link.fac");
    // Two types with one triangle each, the first through a path that leaves the directory and the
    // second through the link. The single object uses type 2, and both types take their colour
    // from ../c, so the green 20 checked at the end shows that the colour file was found as well.
    write("w/s", "objtypes 2 ../tri.fac ../c ../zero ../zero\nlink.fac ../c ../zero ../zero\n"
                 "objects 1 2 0 0 0 0 0 0 2 0");
    write("c", "1 1 1 10 20 30");
    std::filesystem::current_path("w");
    const scene s = load("s");
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(refglob[1].nfaces, 1);
    EXPECT_EQ(refglob[2].nfaces, 1);
    EXPECT_EQ(fceglob[2][1].green, 20);
}

// Every message that quotes a token or a file name writes its control
// bytes as \xNN.
TEST_F(SceneFile, ControlBytesInMessages)
{
    // An escape sequence used as part of file names and words. The name itself reaches the file
    // system unchanged; just the message shows it as \x1b.
    const std::string esc = "\x1b[31m", shown = "\\x1b[31m";
    write("x" + esc, "x\x7f 1");
    write("big" + esc, "99999999999");
    write("v" + esc, "3 1 0 0 0 1 0 0 0 1 0 f 1 2 4");
    write("n" + esc, "1 0 nan\x01 0 0");
    write("r" + esc, "20");
    write("c" + esc, "1 1 2 0 0 0");
    write("none" + esc, "0 0");
    // Each entry stops at the file under test, since reading the type fails there before a later
    // file is needed. The two "sky" cases differ in how the token ends: at the end of the file it
    // skips the class check and is not recognized, while before a blank it is checked first and
    // refused as no word.
    const struct {
        std::string scene;
        std::string want;
    } cases[] = {
        {"objtypes 1 m" + esc, "File 'm" + shown + "' could not be open\r\n"},
        {"objtypes 1 x" + esc,
         "Error: 'x" + shown + "' line 1 - integer expected, got 'x\\x7f'\r\n"},
        {"objtypes 1 big" + esc,
         "Error: 'big" + shown + "' line 1 - integer '99999999999' out of range\r\n"},
        {"objtypes 1 v" + esc, "Error: 'v" + shown + "' line 1 - vertex 4 out of range 1 to 3\r\n"},
        {"objtypes 1 n" + esc,
         "Error: 'n" + shown + "' line 1 - vertex coordinate 'nan\\x01' out of range\r\n"},
        {"objtypes 1 tri.fac c" + esc,
         "Error: 'c" + shown + "' line 1 - face 2 out of range 1 to 1\r\n"},
        {"objtypes 1 tri.fac zero r" + esc, "File 'r" + shown + "' - too many reference points"},
        {"objtypes 0 objects 0 sky" + esc,
         "Error: 's' line 1 - word 'sky" + shown + "' not recognized\r\n"},
        {"objtypes 0 objects 0 sky" + esc + " 1",
         "Error: 's' line 1 - word expected, got 'sky" + shown + "'\r\n"},
    };
    for (const auto& c : cases) {
        write("s", c.scene);
        EXPECT_EQ(failureof([] { load("s"); }), c.want) << c.want;
    }

    // The scene command file's own name likewise.
    const std::string scene = "s" + esc;
    // These errors come from the scene reader itself and quote the name it was opened by, with the
    // line for a mistake at a known place and without one for a section that never came.
    const struct {
        std::string text, want;
    } named[] = {
        {"objtypes 0 objects 0 objects 0",
         "Error: 's" + shown + "' line 1 - second 'objects' section\r\n"},
        {"objtypes 1 none" + esc + " zero zero zero\nobjects 1 1",
         "Error: 's" + shown + "' line 2 - object type 1 has no faces\r\n"},
        {"background 1 2 3", "Error: 's" + shown + "' - no 'objects' section\r\n"},
    };
    for (const auto& c : named) {
        write(scene, c.text);
        EXPECT_EQ(failureof([&] { load(scene.c_str()); }), c.want) << c.want;
    }
    EXPECT_EQ(failureof([] { load("nowhere\x1b"); }),
              "Error: File nowhere\\x1b could not be open\r\n");
}

TEST_F(SceneFile, NegativeFactorsAndHugeProducts)
{
    // Negative and very large factors pass the number check, as they have the plain form of digits
    // and a sign; the effect shows in the products.
    write("s", "objtypes 1 tri.fac c zero zero objects 0 clfactors -0.5 99999999999999999999 0");
    write("c", "1 1 1 201 5 0");
    load("s");
    // 201 x -0.5 = -100.5, cut toward zero.
    EXPECT_EQ(fceglob[1][1].red, -100);  // no lower bound
    // 5 x 1e20 lies outside 32 bits: the truncation gives the least int,
    // which is not above 255.
    EXPECT_EQ(fceglob[1][1].green, INT32_MIN);
    EXPECT_EQ(fceglob[1][1].blue, 0);
}

// An object's type is looked up as its entry is read, so an "objects" section in front of
// "objtypes" fails even though the types would follow, and the number 0 is refused like one past
// the last. The 21 letters are cut to 20, which skips the class check, so upper case gets as far
// as "not recognized". For the 2000000000 types, the second entry finds no more text and tries to
// open a file with an empty name.
TEST_F(SceneFile, Refusals)
{
    const std::string tri = "objtypes 1 tri.fac zero zero zero\n";
    const struct {
        std::string text;
        const char* want;
    } cases[] = {
        {"objtypes 0 objects 0\nbkgfile x",
         "Error: 's' line 2 - word 'bkgfile' not recognized\r\n"},
        {"objtypes 0\n\nsky 1 objects 0", "Error: 's' line 3 - word 'sky' not recognized\r\n"},
        {"Objects 0", "Error: 's' line 1 - word expected, got 'Objects'\r\n"},
        {"3 objects 0", "Error: 's' line 1 - word expected, got '3'\r\n"},
        // Ended by the end of the file or cut at 20 characters: no class check.
        {"objtypes 0 objects 0 X", "Error: 's' line 1 - word 'X' not recognized\r\n"},
        {"objtypes 0 objects 0 ABCDEFGHIJKLMNOPQRSTU objects",
         "Error: 's' line 1 - word 'ABCDEFGHIJKLMNOPQRST' not recognized\r\n"},
        {"objects 1 1 0 0 0 0 0 0 0 0 objtypes 0", "Error: there is no object type '1'\r\n"},
        {tri + "objects 1 2 0 0 0 0 0 0 0 0", "Error: there is no object type '2'\r\n"},
        {tri + "objects 1 0 0 0 0 0 0 0 0 0", "Error: there is no object type '0'\r\n"},
        {"objtypes 1 none.fac zero zero zero\nobjects 1\n1 0 0 0 0 0 0 0 0",
         "Error: 's' line 3 - object type 1 has no faces\r\n"},
        {"objtypes 0\nobjtypes 0 objects 0", "Error: 's' line 2 - second 'objtypes' section\r\n"},
        {"objtypes 0 objects 0\nobjects 0", "Error: 's' line 2 - second 'objects' section\r\n"},
        {"objtypes 0 background 1 2 3", "Error: 's' - no 'objects' section\r\n"},
        {"", "Error: 's' - no 'objects' section\r\n"},
        {"objtypes 0 objects", "Error: 's' line 1 - integer expected, got ''\r\n"},
        {"objtypes 0 objects 1\n", "Error: 's' line 2 - integer expected, got ''\r\n"},
        {tri + "objects 1 1 0 0 x 0 0 0 0 0", "Error: 's' line 2 - number expected, got 'x'\r\n"},
        {tri + "objects 1 1 0 0 0 0 0 0 2147483648 0",
         "Error: 's' line 2 - integer '2147483648' out of range\r\n"},
        {tri + "objects 1 1 0 0 0 0 0 0 2 4294967296",
         "Error: 's' line 2 - integer '4294967296' out of range\r\n"},
        {"objects 4294967296", "Error: 's' line 1 - integer '4294967296' out of range\r\n"},
        {"background -1 0 0", "Error: 's' line 1 - integer expected, got '-1'\r\n"},
        {"clfactors 1 1", "Error: 's' line 1 - number expected, got ''\r\n"},
        {"traffic 2 fast", "Error: 's' line 1 - number expected, got 'fast'\r\n"},
        // Counts far beyond the file fail where the file ends.
        {"objtypes 2000000000 tri.fac zero zero zero", "File '' could not be open\r\n"},
        {tri + "objects 2000000000 1 0 0 0 0 0 0 0 0\n",
         "Error: 's' line 3 - integer expected, got ''\r\n"},
        // Type files count their own lines, whatever the scene file's flag.
        {"objtypes 1\nbad\n", "Error: 'bad' line 1 - integer expected, got 'x'\r\n"},
        {"objtypes 1 missing", "File 'missing' could not be open\r\n"},
    };
    write("bad", "x 1");
    for (const auto& c : cases) {
        write("s", c.text);
        EXPECT_EQ(failureof([] { load("s"); }), c.want) << c.text;
    }
    EXPECT_EQ(failureof([] { load("nowhere/track"); }),
              "Error: File nowhere/track could not be open\r\n");
}

}  // namespace

// Mesa's llvmpipe through OSMesa: 5-6-5 colour, 24-bit depth, flat shading,
// a frustum that puts every vertex where our projection puts it.
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench.h"
#include "bench/forked.h"

namespace {

// Our pixel (k, j) is the sample at row k, column j of the projection;
// OpenGL samples a pixel at its centre, half a pixel further on. The
// frustum at depth 1 spans these screen offsets.
constexpr double halfcols = benchw / 2.0, halfrows = benchh / 2.0;
constexpr double left = -(halfcols + 0.5) / focal, right = (halfcols - 0.5) / focal;
constexpr double bottom = -(halfrows - 0.5) / focal, top = (halfrows + 0.5) / focal;

// Our camera has x up, y right, z forward; OpenGL's eye x right, y up,
// looking down -z. Column-major.
constexpr GLfloat camera[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

// 8-bit channels whose conversion to 5 and 6 bits gives back the pixel.
void channels(uint16_t pixel, GLubyte* c)
{
    const unsigned r = pixel >> 11, g = (pixel >> 5) & 63, b = pixel & 31;
    c[0] = static_cast<GLubyte>(r << 3 | r >> 2);
    c[1] = static_cast<GLubyte>(g << 2 | g >> 4);
    c[2] = static_cast<GLubyte>(b << 3 | b >> 2);
}

// One face list as two batches of vertex arrays: the one-sided faces, drawn
// with culling on, and the two-sided ones, drawn with it off.
struct batch {
    std::vector<GLfloat> xyz;
    std::vector<GLubyte> rgb;
};

struct arrays {
    batch onesided, twosided;
    float near;
};

// Rasterizing threads that llvmpipe started in this process: it names
// them "llvmpipe-" and a number.
int llvmpipeworkers()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int n = 0;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char name[32] = {};
            n += std::fgets(name, sizeof name, f) && std::strncmp(name, "llvmpipe-", 9) == 0;
            std::fclose(f);
        }
    }
    closedir(tasks);
    return n;
}

class osmesarenderer : public renderer {
public:
    explicit osmesarenderer(const std::vector<workload>& loads) : buffer(benchw * benchh)
    {
        ctx = OSMesaCreateContextExt(OSMESA_RGB_565, 24, 0, 0, nullptr);
        if (!ctx ||
            !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_SHORT_5_6_5, benchw, benchh)) {
            std::fputs("rasterbench: no OSMesa context in 5-6-5\n", stderr);
            std::exit(1);
        }
        OSMesaPixelStore(OSMESA_Y_UP, 0);  // the buffer's first row is the top one
        glViewport(0, 0, benchw, benchh);
        glDisable(GL_DITHER);
        // Ours draws a one-sided face only from its front, where the eye
        // sees its vertices turn one way round (clockwise in OpenGL's
        // window axes); llvmpipe is given the same test as its own culling,
        // on for the batch of one-sided faces.
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // Ours cuts no face at the far distance: its depth buffer starts
        // there, so no pixel at or beyond it is drawn. The same here:
        // depth 1, the clear value, lies at the far distance, and depth
        // clamping keeps llvmpipe from cutting the faces there (and at the
        // near plane, which every face already lies beyond, as ours
        // requires).
        glEnable(GL_DEPTH_CLAMP);
        glShadeModel(GL_FLAT);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(camera);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        GLubyte bg[3];
        channels(benchbg, bg);
        glClearColor(bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, 1);

        for (const workload& w : loads) {
            std::vector<arrays>& lists = prepared.emplace_back();
            for (const facelist& l : w.lists) {
                arrays& a = lists.emplace_back();
                a.near = w.near;
                for (size_t i = 1; i < l.size(); i++) {
                    const facerec& f = l[i];
                    batch& b = f.onesided ? a.onesided : a.twosided;
                    b.xyz.insert(b.xyz.end(),
                                 {f.x1, f.y1, f.z1, f.x2, f.y2, f.z2, f.x3, f.y3, f.z3});
                    // The colour ours gave the face in its last frame: ours
                    // works out each face's shade and maps its colour inside
                    // its timing, llvmpipe is handed the result.
                    GLubyte c[3];
                    channels(f.pixel, c);
                    for (int k = 0; k < 3; k++)
                        b.rgb.insert(b.rgb.end(), c, c + 3);
                }
            }
        }
    }
    ~osmesarenderer() override { OSMesaDestroyContext(ctx); }

    double frame(int w, int list) override
    {
        const arrays& a = prepared[w][list];
        const auto start = std::chrono::steady_clock::now();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(left * a.near, right * a.near, bottom * a.near, top * a.near, a.near, benchfar);
        glMatrixMode(GL_MODELVIEW);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        draw(a.onesided);
        glDisable(GL_CULL_FACE);
        draw(a.twosided);
        glFinish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }

    picture shot() override { return buffer; }
    uint64_t digest() override { return digestof(buffer.data(), benchw * sizeof buffer[0]); }
    int threads() override
    {
        const int workers = llvmpipeworkers();
        return workers == 0 ? 1 : workers;  // none: the calling thread draws
    }

private:
    static void draw(const batch& b)
    {
        if (b.xyz.empty())
            return;
        glVertexPointer(3, GL_FLOAT, 0, b.xyz.data());
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, b.rgb.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(b.xyz.size() / 3));
    }

    OSMesaContext ctx;
    picture buffer;
    std::vector<std::vector<arrays>> prepared;  // by workload, by list
};

}  // namespace

std::unique_ptr<renderer> makeosmesa(const std::vector<workload>& loads, int threads)
{
    return forkrenderer([&loads, threads] {
        // llvmpipe reads its thread count once, when its screen is made,
        // and starts its rasterizing threads then: those may run on every
        // processor, the calling thread draws on the benchmark's one.
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        spreadthreads();
        auto r = std::make_unique<osmesarenderer>(loads);
        pinthread();
        return r;
    });
}

#include "bench/forked.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct request {
    int op;  // one of the ops below
    int w;
    int list;  // opframe: the list; opburst: how many lists follow the request
};
// A frame request answers with a timedframe, a burst request with one for
// each of its lists; the digests are formed after the times are taken.
constexpr int opframe = 0, opburst = 1, opshot = 2, opthreads = 3, opquit = 4;

// Whole reads and writes on a pipe; a short one means the other side is
// gone, which ends the benchmark.
void sendall(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) {
            std::perror("rasterbench: pipe");
            std::exit(1);
        }
        p += n, size -= static_cast<size_t>(n);
    }
}

void receiveall(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) {
            std::fputs("rasterbench: a renderer process ended\n", stderr);
            std::exit(1);
        }
        p += n, size -= static_cast<size_t>(n);
    }
}

[[noreturn]] void serve(renderer& r, int in, int out)
{
    for (;;) {
        request q;
        receiveall(in, &q, sizeof q);
        if (q.op == opquit)
            std::_Exit(0);
        if (q.op == opframe) {
            timedframe a;
            a.ms = r.frame(q.w, q.list);
            a.digest = r.digest();
            sendall(out, &a, sizeof a);
        } else if (q.op == opburst) {
            std::vector<int> lists(q.list);
            receiveall(in, lists.data(), lists.size() * sizeof lists[0]);
            const std::vector<timedframe> done = r.burst(q.w, lists);
            sendall(out, done.data(), done.size() * sizeof done[0]);
        } else if (q.op == opthreads) {
            const int n = r.threads();
            sendall(out, &n, sizeof n);
        } else {
            const picture p = r.shot();
            sendall(out, p.data(), p.size() * sizeof p[0]);
        }
    }
}

class forkedrenderer : public renderer {
public:
    forkedrenderer(pid_t child, int to, int from) : pid(child), tochild(to), fromchild(from) {}
    ~forkedrenderer() override
    {
        const request q{opquit, 0, 0};
        sendall(tochild, &q, sizeof q);
        close(tochild);
        close(fromchild);
        waitpid(pid, nullptr, 0);
    }
    double frame(int w, int list) override
    {
        const request q{opframe, w, list};
        sendall(tochild, &q, sizeof q);
        timedframe a;
        receiveall(fromchild, &a, sizeof a);
        last = a.digest;
        return a.ms;
    }
    std::vector<timedframe> burst(int w, const std::vector<int>& lists) override
    {
        const request q{opburst, w, static_cast<int>(lists.size())};
        sendall(tochild, &q, sizeof q);
        sendall(tochild, lists.data(), lists.size() * sizeof lists[0]);
        std::vector<timedframe> done(lists.size());
        receiveall(fromchild, done.data(), done.size() * sizeof done[0]);
        if (!done.empty())
            last = done.back().digest;
        return done;
    }
    uint64_t digest() override { return last; }
    int threads() override
    {
        const request q{opthreads, 0, 0};
        sendall(tochild, &q, sizeof q);
        int n;
        receiveall(fromchild, &n, sizeof n);
        return n;
    }
    picture shot() override
    {
        const request q{opshot, 0, 0};
        sendall(tochild, &q, sizeof q);
        picture p(benchw * benchh);
        receiveall(fromchild, p.data(), p.size() * sizeof p[0]);
        return p;
    }

private:
    pid_t pid;
    int tochild, fromchild;
    uint64_t last = 0;  // the digest of the last frame
};

// The processors the benchmark may use, and the one it draws on, once
// pinprocess() has found them.
bool pinned = false;
cpu_set_t allowed;
cpu_set_t drawing;

}  // namespace

int pinprocess()
{
    const int cpu = sched_getcpu();
    if (cpu < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    CPU_ZERO(&drawing);
    CPU_SET(cpu, &drawing);
    pinned = sched_setaffinity(0, sizeof drawing, &drawing) == 0;
    return pinned ? cpu : -1;
}

int processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return pinned ? CPU_COUNT(&allowed) : CPU_COUNT(&set);
}

void spreadthreads()
{
    if (pinned)
        sched_setaffinity(0, sizeof allowed, &allowed);
}

void pinthread()
{
    if (pinned)
        sched_setaffinity(0, sizeof drawing, &drawing);
}

// FNV-1a's steps over the pixels, four at a time.
uint64_t digestof(const uint16_t* first, ptrdiff_t pitch)
{
    uint64_t h = 14695981039346656037ull;
    const auto* row = reinterpret_cast<const unsigned char*>(first);
    for (int k = 0; k < benchh; k++, row += pitch)
        for (int j = 0; j < benchw; j += 4) {
            uint64_t four;
            std::memcpy(&four, row + 2 * j, sizeof four);
            h = (h ^ four) * 1099511628211ull;
        }
    return h;
}

uint64_t digestof(const picture& p)
{
    return digestof(p.data(), benchw * sizeof p[0]);
}

// Within a burst no other process runs between two frames: a process that
// waits for each frame's request lets its processor idle, and finds its
// caches and its processor's pace as another process or machine left them.
std::vector<timedframe> renderer::burst(int w, const std::vector<int>& lists)
{
    std::vector<timedframe> done;
    for (const int list : lists) {
        const double ms = frame(w, list);
        done.push_back({ms, digest()});
    }
    return done;
}

std::unique_ptr<renderer> forkrenderer(const std::function<std::unique_ptr<renderer>()>& make)
{
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) {
        std::perror("rasterbench: pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("rasterbench: fork");
        std::exit(1);
    }
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        const std::unique_ptr<renderer> r = make();
        serve(*r, down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    return std::make_unique<forkedrenderer>(pid, down[1], up[0]);
}

// The natural cubic spline and the band solver that finds its second
// derivatives. Double precision throughout; the coefficient formulas are
// formed in the order written, so do not regroup them.
#include <algorithm>
#include <utility>
#include <vector>

#include "traffic/traffic.h"

void wvsistem(std::span<const double> matrix, std::span<const double> rhs,
              std::span<double> solution, int w, int N)
{
    const int m = (w + 1) / 2;  // the diagonal's place in a stored row
    const int W = 3 * m - 2;    // a work row: the band plus room for the fill-in of exchanges
    std::vector<double> U(static_cast<size_t>(N) * W + 1);  // row r at (r - 1) W + 1 .. r W
    std::vector<double> v(N + 1);                           // [0] unused
    auto u = [&](int r, int j) -> double& { return U[static_cast<size_t>(r - 1) * W + j]; };

    for (int r = 1; r <= N; r++) {
        for (int j = 1; j <= w; j++)
            u(r, j) = matrix[static_cast<size_t>(r - 1) * w + j];
        v[r] = rhs[r];
    }

    for (int k = 1; k < N; k++) {
        // Pivot by the squared coefficient of variable k relative to the
        // row's squared length; only a strictly larger ratio replaces the
        // choice, so ties keep the upper row.
        int p = k;
        double best = 0;
        for (int e = 0; e < m && k + e <= N; e++) {
            const int i = k + e;
            double s = 0;
            for (int j = 1; j <= W; j++)
                s = s + u(i, j) * u(i, j);
            const double q = u(i, m - e) * u(i, m - e) / s;
            if (q > best) {
                best = q;
                p = i;
            }
        }
        // The exchange covers every variable from k on that either row may
        // hold, fill-in included: W - (p - k) values. For a band of 3 these
        // are the band's three; on wider bands the band alone would leave
        // fill-in behind.
        if (p != k) {
            for (int j = 1; j <= W - (p - k); j++)
                std::swap(u(k, (p - k) + j), u(p, j));
            std::swap(v[k], v[p]);
        }
        for (int e = 1; e < m && k + e <= N; e++) {
            const int i = k + e;
            const double f = u(i, m - e) / u(k, m);
            for (int j = m; j <= W; j++)
                u(i, j - e) = u(i, j - e) - u(k, j) * f;
            v[i] = v[i] - v[k] * f;
        }
    }

    for (int k = N; k >= 2; k--) {
        for (int i = k - 1; i >= std::max(1, k - 2 * (m - 1)); i--) {
            const int j = m + (k - i);
            const double f = u(i, j) / u(k, m);
            u(i, j) = u(i, j) - u(k, m) * f;
            v[i] = v[i] - v[k] * f;
        }
        solution[k] = v[k] / u(k, m);
    }
    solution[1] = v[1] / u(1, m);
}

void sinterp(std::span<const double> t, std::span<const double> y, int n, std::span<double> a,
             std::span<double> b, std::span<double> c, std::span<double> d)
{
    constexpr int band = 3;                    // sub-diagonal, diagonal, super-diagonal
    const int N = n + 1;                       // one equation per knot
    std::vector<double> matrix(band * N + 1);  // row r at 3 (r - 1) + 1 .. 3 r
    std::vector<double> M(n + 2);              // solution 1..n + 1, then second derivatives 0..n
    std::vector<double> rhs(n + 2);            // 1..n + 1
    std::vector<double> h(n + 2);              // interval lengths 0..n - 1

    for (int i = 0; i < n; i++)
        h[i] = t[i + 1] - t[i];

    // Natural ends: rows (0, 1, 0) with right-hand side 0 make the second
    // derivative 0 at the first and last knot.
    matrix[2] = 1;
    for (int i = 1; i < n; i++) {
        matrix[band * i + 1] = h[i - 1] / 6;
        matrix[band * i + 2] = (h[i] + h[i - 1]) / 3;
        matrix[band * i + 3] = h[i] / 6;
        rhs[i + 1] = (y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1];
    }
    matrix[band * n + 2] = 1;

    wvsistem(matrix, rhs, M, band, N);
    for (int i = 0; i <= n; i++)
        M[i] = M[i + 1];

    // The interval form M0 (t1 - t)^3 / 6h + M1 (t - t0)^3 / 6h
    // + (y0 / h - M0 h / 6)(t1 - t) + (y1 / h - M1 h / 6)(t - t0), expanded in
    // powers of the global parameter t.
    for (int i = 0; i < n; i++) {
        const double hi = h[i], t0 = t[i], t1 = t[i + 1], y0 = y[i], y1 = y[i + 1];
        const double M0 = M[i], M1 = M[i + 1];
        a[i + 1] = (M1 - M0) / (6 * hi);
        b[i + 1] = (3 * t1 * M0 - 3 * t0 * M1) / (6 * hi);
        c[i + 1] = hi * (M0 - M1) / 6 + (3 * (t0 * t0) * M1 - 3 * (t1 * t1) * M0) / (6 * hi) +
                   (y1 - y0) / hi;
        d[i + 1] = hi * (M1 * t0 - M0 * t1) / 6 +
                   ((t1 * t1 * t1) * M0 - (t0 * t0 * t0) * M1) / (6 * hi) +
                   (y0 * t1 - y1 * t0) / hi;
    }
}

// Linear prediction analysis (see sound_lpc.h). Built with -ffp-contract=off (velutil's
// CMakeLists.txt): its sums must not depend on the processor.
#include "compressor/velutil/sound_lpc.h"

#include <algorithm>
#include <cmath>

namespace {

// Tukey window with taper fraction p over [from, to) of w; 0 elsewhere is left as it is.
void Tukey(float* w, uint32_t from, uint32_t to, double p) {
    const uint32_t n = to - from;
    if (n == 0) return;
    const uint32_t taper = std::max<uint32_t>(1, uint32_t(p / 2 * n));
    for (uint32_t i = 0; i < n; ++i) {
        double v = 1.0;
        if (i < taper)
            v = 0.5 * (1 - std::cos(M_PI * (i + 0.5) / taper));
        else if (i >= n - taper)
            v = 0.5 * (1 - std::cos(M_PI * (n - i - 0.5) / taper));
        w[from + i] = float(v);
    }
}

} // namespace

void SoundMakeWindow(SoundWindow kind, uint32_t n, std::vector<float>& w, uint32_t& from, uint32_t& to) {
    w.assign(n, 0.0f);
    const uint32_t half = n / 2, third = n / 3, two_thirds = 2 * n / 3;
    from = kind == SoundWindow::second_half ? half : kind == SoundWindow::without_first_third ? third : 0;
    to = kind == SoundWindow::first_half ? half : kind == SoundWindow::without_last_third ? two_thirds : n;
    switch (kind) {
    case SoundWindow::tukey:
        Tukey(w.data(), 0, n, 0.5);
        break;
    case SoundWindow::first_half:
        Tukey(w.data(), 0, half, 0.5);
        break;
    case SoundWindow::second_half:
        Tukey(w.data(), half, n, 0.5);
        break;
    case SoundWindow::without_first_third:
        Tukey(w.data(), third, n, 0.25);
        break;
    case SoundWindow::without_middle_third:
        Tukey(w.data(), 0, third, 0.25);
        Tukey(w.data(), two_thirds, n, 0.25);
        break;
    case SoundWindow::without_last_third:
        Tukey(w.data(), 0, two_thirds, 0.25);
        break;
    }
}

namespace {

// Each lag's sum in eight interleaved partial sums (sample i goes to sum i mod 8), added in
// a fixed order at the end: the loop vectorises without reordering any sum, and no clone
// fuses a multiply and an add (-ffp-contract=off), so the sums, and with them the files,
// are the same on every processor. v holds zeros past n.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void LagSums(const double* v, uint32_t n, int lags, double* acc) {
    const uint32_t groups = (n + 7) / 8;
    for (int l = 0; l < lags; ++l) {
        double s[8] = {};
        for (uint32_t g = 0; g < groups; ++g)
            for (int k = 0; k < 8; ++k)
                s[k] += v[8 * g + k] * v[8 * g + k + l];
        acc[l] = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    }
}

} // namespace

void SoundAutocorrelation(const int32_t* x, const float* w, uint32_t from, uint32_t to, int max_lag,
                          double* r) {
    thread_local std::vector<double> v;
    const uint32_t n = to > from ? to - from : 0;
    v.assign(size_t{n} + quaver::kLpcMaxOrder + 9, 0.0);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = double(x[from + i]) * double(w[from + i]);
    double acc[quaver::kLpcMaxOrder + 1];
    LagSums(v.data(), n, max_lag + 1, acc);
    for (int l = 0; l <= max_lag; ++l)
        r[l] = acc[l];
}

int SoundLevinson(const double* r, int max_order, double (*coef)[quaver::kLpcMaxOrder], double* error) {
    double a[quaver::kLpcMaxOrder] = {}; // a[j]: weight of x[t - 1 - j]
    double err = r[0];
    if (!(err > 0)) return 0;
    for (int o = 1; o <= max_order; ++o) {
        double acc = r[o];
        for (int j = 0; j < o - 1; ++j)
            acc -= a[j] * r[o - 1 - j];
        const double k = acc / err;
        if (!std::isfinite(k) || std::fabs(k) >= 1.0) return o - 1;
        double next[quaver::kLpcMaxOrder];
        for (int j = 0; j < o - 1; ++j)
            next[j] = a[j] - k * a[o - 2 - j];
        next[o - 1] = k;
        std::copy(next, next + o, a);
        err *= 1.0 - k * k;
        std::copy(a, a + o, coef[o - 1]);
        error[o - 1] = err;
        if (!(err > 0)) return o;
    }
    return max_order;
}

bool SoundQuantiseCoefficients(const double* coef, int order, int precision, int32_t* q, int& shift) {
    double cmax = 0;
    for (int j = 0; j < order; ++j)
        cmax = std::max(cmax, std::fabs(coef[j]));
    if (!(cmax > 0)) return false;
    int exponent;
    std::frexp(cmax, &exponent); // cmax = m * 2^exponent, 0.5 <= m < 1
    const int limit = 1 << (precision - 1);
    shift = std::min(precision - 1 - exponent, (1 << quaver::kLpcShiftBits) - 1);
    if (shift < 0) return false;
    double carry = 0;
    for (int j = 0; j < order; ++j) {
        carry += coef[j] * double(int64_t{1} << shift);
        const int32_t v = std::clamp(int32_t(std::lround(carry)), -limit, limit - 1);
        q[j] = v;
        carry -= v;
    }
    return true;
}

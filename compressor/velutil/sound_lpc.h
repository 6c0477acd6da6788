// Linear prediction for the sound coder: analysis windows, autocorrelation, the
// Levinson-Durbin recursion and the quantised coefficients the block coding stores. These are
// the textbook methods (the autocorrelation method of linear prediction with a tapered
// window, as FLAC describes its encoder); the decoder needs none of it, only the quantised
// coefficients and the shift.
#pragma once

#include <cstdint>
#include <vector>

#include "compressor/format/sound_tables.h"

// Analysis windows of the block coder: a Tukey window over the whole block, and the same
// taper over one of two halves or with one of three thirds left out ("partial" and
// "punch-out" windows), which find predictors for the parts of a block that change.
enum class SoundWindow {
    tukey,
    first_half,
    second_half,
    without_first_third,
    without_middle_third,
    without_last_third
};
inline constexpr int kSoundWindows = 6;

// The window's n weights; from and to bound the part that is not 0.
void SoundMakeWindow(SoundWindow kind, uint32_t n, std::vector<float>& w, uint32_t& from, uint32_t& to);

// Autocorrelation of x[from..to) weighted by w[from..to) (the window's support; it is 0
// elsewhere), lags 0..max_lag, into r.
void SoundAutocorrelation(const int32_t* x, const float* w, uint32_t from, uint32_t to, int max_lag,
                          double* r);

// Levinson-Durbin: from autocorrelation r[0..max_order], the predictor of every order
// 1..max_order (coef[o - 1][0..o), most recent sample first) and its residual energy
// error[o - 1]. Returns the highest order it could reach (a flat or singular r stops early).
int SoundLevinson(const double* r, int max_order, double (*coef)[quaver::kLpcMaxOrder], double* error);

// Quantises `order` coefficients to `precision`-bit integers with a right shift, carrying
// each rounding error into the next coefficient. False when they do not fit (shift < 0).
bool SoundQuantiseCoefficients(const double* coef, int order, int precision, int32_t* q, int& shift);

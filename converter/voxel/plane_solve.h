// The scan's plane systems (three corners, each row [h, v, 1 | values]) solved
// in place in a small array of their own, so that the solve compiles into the
// scan with its values in registers. The steps are the general solver's
// (gauss_elimination.h), so the results are the same to the bit.
#pragma once

#include <type_traits>

#include "converter/driver/gauss_elimination.h"

template <int M> inline void solve_three_rows(double (&A)[3][M]) {
    gauss_eliminate(A, std::integral_constant<int, 3>{}, std::integral_constant<int, M>{});
}

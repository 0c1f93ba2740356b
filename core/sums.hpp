// sums.hpp -- the two ways the L2 cost and the noise estimate take their
// sums of squares, to the same bits (the vector helpers of both are in
// kernels/vector_sums.hpp).  Not installed; not part of the C API.
//
// Both results are specified as one sequential double-precision sum of
// non-negative terms.  When every term is an integer and the exact total
// stays below 2^53, every partial sum of that sequence is exact, so the
// sequential sum equals the exact total, which integer arithmetic can
// gather in any order (and so in vector lanes).  exact_total keeps that
// total and notes when the condition fails; the caller then starts over
// with the sequential double sum.
#ifndef RASTIX_SUMS_HPP
#define RASTIX_SUMS_HPP

#include <cstdint>

namespace rastix {

constexpr double two_to_53 = 9007199254740992.0;
constexpr uint64_t two_to_53_int = uint64_t(1) << 53;

struct exact_total {
  uint64_t total = 0;
  bool exact = true;

  // Adds a term computed in double precision exactly as the sequential sum
  // computes it; terms of 2^53 and above (and anything not a number) end
  // the exact accumulation.
  void add_term(double t) {
    if (!(t < two_to_53)) {
      exact = false;
      return;
    }
    total += uint64_t(t);
    if (total >= two_to_53_int) exact = false;
  }

  // Adds the exact sum of a run of integer terms; PART < 2^63, so the
  // total cannot wrap while it is below 2^53.
  void add_part(uint64_t part) {
    total += part;
    if (total >= two_to_53_int) exact = false;
  }
};

}  // namespace rastix

#endif  // RASTIX_SUMS_HPP

// chains.cpp -- the chain pool built-ins: construction from a segmentation
// with keyword parameters, and the queries of a pool and of its chains.
#include "binding.h"
#include "builtin_support.h"
#include "handles.h"

#include <cerrno>
#include <cmath>

using namespace rastix;

namespace {

// What a chain pool built-in raises when a core accessor fails.
const char pool_bug[] = "unexpected error (BUG?)";

// A query of the whole pool, as a long.
void query_pool(int argc, int64_t (*get)(const img_chainpool_t *)) {
  check_argc(argc, 1);
  // With one argument, stack position 0 is both the first and the last; yget_img_chainpool raises
  // an error itself unless it holds a live pool handle.
  ypush_long(get(yget_img_chainpool(0)));
}

// The per-chain queries: with an index, one chain's value; without, every
// chain's value in a vector (nil when there is none).
template <class V>
void query_chains(int argc, V (*one)(const img_chainpool_t *, int64_t),
                  int (*all)(const img_chainpool_t *, V *, int64_t)) {
  // V is spelled out because it selects the array that one_or_all pushes (doubles or longs) and
  // must match the value type of both core accessors. The lambda runs only when the call that
  // fills the whole vector returns non-zero.
  one_or_all<img_chainpool_t, V>(argc, yget_img_chainpool, img_chainpool_get_number, one, all,
                                 "out of bound index", [] { y_error(pool_bug); });
}

}  // namespace

// Validates every parameter before creating anything, then leaves one of three outcomes: a handle
// owning the new pool, nil when no chain was found, or an interpreter error.
Y_ROUTINE Y_img_chainpool_new(int argc) {
  // The order must match the enum below, whose values index kiargs. The null entry ends the list.
  static char *knames[] = {
      const_cast<char *>("satol"), const_cast<char *>("srtol"), const_cast<char *>("drmin"),
      const_cast<char *>("drmax"), const_cast<char *>("slope"), const_cast<char *>("aatol"),
      const_cast<char *>("artol"), const_cast<char *>("prec"),  const_cast<char *>("lmin"),
      const_cast<char *>("lmax"),  nullptr};
  // Static because yarg_kw_init fills it once and later calls reuse it; it needs one element more
  // than there are keywords.
  static long kglobs[11];
  enum { SATOL, SRTOL, DRMIN, DRMAX, SLOPE, AATOL, ARTOL, PREC, LMIN, LMAX };
  int kiargs[10];
  yarg_kw_init(knames, kglobs, kiargs);

  // The first positional argument is the segmentation; the scan stops at a
  // second one, which therefore has no effect.
  img_segmentation_t *seg = nullptr;
  // The first argument has the highest stack position, so the scan runs downwards. yarg_kw records
  // the keywords it passes and returns the next positional argument, or a negative value when none
  // is left.
  for (int iarg = argc - 1; iarg >= 0; --iarg) {
    iarg = yarg_kw(iarg, kglobs, kiargs);
    if (iarg < 0) break;
    if (seg != nullptr) break;
    seg = yget_img_segmentation(iarg);
  }
  if (seg == nullptr) y_error("wrong number of arguments");

  // As an upper bound this refuses nothing, so infinity itself is accepted.
  const double inf = HUGE_VAL;
  const double satol =
      real_keyword(kiargs[SATOL], IMG_CHAINPOOL_SATOL, 0, false, inf, "bad absolute size tolerance (SATOL)");
  const double srtol =
      real_keyword(kiargs[SRTOL], IMG_CHAINPOOL_SRTOL, 0, false, inf, "bad relative size tolerance (SRTOL)");
  // Read before DRMAX because it is the lower bound for it.
  const double drmin = real_keyword(kiargs[DRMIN], IMG_CHAINPOOL_DRMIN, 0, false, inf,
                                    "bad minimun relative distance between characters (DRMIN)");
  double drmax = IMG_CHAINPOOL_DRMAX;
  // Only a DRMAX given by the caller is checked against drmin. A DRMIN above the default DRMAX is
  // passed on with that default.
  if (given(kiargs[DRMAX]))
    drmax = real_keyword(kiargs[DRMAX], drmax, drmin, false, inf,
                         "bad maximum relative distance between characters (DRMAX)");
  const double slope =
      real_keyword(kiargs[SLOPE], IMG_CHAINPOOL_SLOPE, 0, false, 2, "bad value for maximum slope (SLOPE)");
  // The open lower bound refuses zero for both alignment tolerances, whereas the size tolerances
  // accept it.
  const double aatol = real_keyword(kiargs[AATOL], IMG_CHAINPOOL_AATOL, 0, true, inf,
                                    "bad absolute alignement tolerance (AATOL)");
  const double artol = real_keyword(kiargs[ARTOL], IMG_CHAINPOOL_ARTOL, 0, true, inf,
                                    "bad relative alignement tolerance (ARTOL)");
  const double prec = real_keyword(kiargs[PREC], IMG_CHAINPOOL_PREC, 0, false, inf, "bad precision (PREC)");
  const long lmin = integer_keyword(kiargs[LMIN], IMG_CHAINPOOL_LMIN, 2,
                                    "bad minimum number of characters per chain (LMIN)");
  long lmax = IMG_CHAINPOOL_LMAX;
  // As with DRMAX, the default is not compared with lmin; a given LMAX may equal it.
  if (given(kiargs[LMAX]))
    lmax = integer_keyword(kiargs[LMAX], lmax, lmin,
                           "bad maximum number of characters per chain (LMAX)");

  // The handle is pushed before the pool exists, so no interpreter error
  // can leave the pool without an owner.
  auto *slot = static_cast<img_chainpool_t **>(ypush_obj(&ytype_img_chainpool, sizeof(void *)));
  // A null pool may mean failure or simply no chain, and only errno tells them apart. A value left
  // by an earlier call would turn an empty result into an error.
  errno = 0;
  img_chainpool_t *pool = img_chainpool_new(seg, lmin, lmax, satol, srtol, drmin, drmax, slope,
                                            aatol, artol, prec);
  if (pool != nullptr) {
    *slot = pool;
    return;
  }
  static const errno_message failures[] = {
      {ENOMEM, "not enough memory"}, {EFAULT, "bad address"}, {EINVAL, "bad argument"}};
  // An errno outside the table, zero included, falls through to nil.
  if (const char *message = message_of_errno(failures, nullptr)) y_error(message);
  // Goes on top of the unused handle, and the top of the stack is the result.
  ypush_nil();  // no chain found
}

Y_ROUTINE Y_img_chainpool_get_number(int argc) { query_pool(argc, img_chainpool_get_number); }

Y_ROUTINE Y_img_chainpool_get_image_width(int argc) {
  query_pool(argc, img_chainpool_get_image_width);
}

Y_ROUTINE Y_img_chainpool_get_image_height(int argc) {
  query_pool(argc, img_chainpool_get_image_height);
}

Y_ROUTINE Y_img_chainpool_get_segmentation(int argc) {
  check_argc(argc, 1);
  // The pushed handle takes its own reference, so the segmentation outlives the pool's handle if
  // need be.
  ypush_img_segmentation(img_chainpool_get_segmentation(yget_img_chainpool(0)));
}

Y_ROUTINE Y_img_chainpool_get_segments(int argc) {
  check_argc(argc, 2);
  const img_chainpool_t *pool = yget_img_chainpool(1);
  // k counts from 0 from here on: with 5 chains, index 1 gives 0, index 0 gives 4, and -5 is an
  // error.
  const int64_t k =
      element_index(ygets_l(0), img_chainpool_get_number(pool), "out of bound index");
  const int64_t length = img_chainpool_get_length(pool, k);
  // The vector belongs to the interpreter stack, so an error raised while filling it leaks
  // nothing.
  int64_t *out = push_vector<int64_t>(length);
  if (img_chainpool_get_segments(pool, k, out, length) != 0) y_error(pool_bug);
  // Turns the core's segment indices, which count from 0, into interpreter indices. This k runs
  // over the chain's segments, not over chains.
  for (int64_t k = 0; k < length; ++k) out[k] += 1;
}

Y_ROUTINE Y_img_chainpool_get_vertical_shear(int argc) {
  query_chains<double>(argc, img_chainpool_get_vertical_shear, img_chainpool_get_vertical_shears);
}

Y_ROUTINE Y_img_chainpool_get_horizontal_shear(int argc) {
  query_chains<double>(argc, img_chainpool_get_horizontal_shear,
                       img_chainpool_get_horizontal_shears);
}

Y_ROUTINE Y_img_chainpool_get_xmin(int argc) {
  query_chains<double>(argc, img_chainpool_get_xmin, img_chainpool_get_xmins);
}

Y_ROUTINE Y_img_chainpool_get_xmax(int argc) {
  query_chains<double>(argc, img_chainpool_get_xmax, img_chainpool_get_xmaxs);
}

Y_ROUTINE Y_img_chainpool_get_ymin(int argc) {
  query_chains<double>(argc, img_chainpool_get_ymin, img_chainpool_get_ymins);
}

Y_ROUTINE Y_img_chainpool_get_ymax(int argc) {
  query_chains<double>(argc, img_chainpool_get_ymax, img_chainpool_get_ymaxs);
}

// Gives the size of the vector img_chainpool_get_segments returns for the same chain.
Y_ROUTINE Y_img_chainpool_get_length(int argc) {
  query_chains<int64_t>(argc, img_chainpool_get_length, img_chainpool_get_lengths);
}

// Threads: the thread count and its default, the worker pool (every part
// once, no worker busy after a call, a refused thread, nesting, fork), and
// every threaded function against its own one-thread result, bit for bit,
// for several thread counts on odd sizes, every type and both the wide and
// the baseline loops.
#include "pixel.hpp"
#include "target.hpp"
#include "testing.hpp"
#include "threads.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace rastix;

namespace {

// ------------------------------------------------------------ count

struct environment_var {  // sets NAME for the test's duration
  // The name is held as an owned string because the destructor needs it again after the
  // constructor's argument may have gone.
  std::string name;
  // A null VALUE removes the variable, which is not the same as setting it to an empty string: the
  // table of the default-count test has both cases. The last argument 1 of setenv overwrites a
  // value the process was started with.
  explicit environment_var(const char *n, const char *value) : name(n) {
    if (value) setenv(n, value, 1); else unsetenv(n);
  }
  ~environment_var() { unsetenv(name.c_str()); }
};

TEST(ThreadCount, SetAndReport) {
  test_hooks::scoped_thread_count keep;
  ASSERT_EQ(img_set_threads(3), 0);
  EXPECT_EQ(img_get_threads(), 3);
  ASSERT_EQ(img_set_threads(1024), 0);
  EXPECT_EQ(img_get_threads(), 1024);
  // -1 and 1025 lie just outside the accepted range 0 to 1024. The two 64-bit extremes catch a
  // check made after narrowing to 32 bits: INT64_MIN would become 0, which is a valid argument.
  for (int64_t bad : {int64_t(-1), int64_t(1025), INT64_MIN, INT64_MAX}) {
    // Cleared on each pass, so that the EINVAL expected below comes from this call and not from
    // the one before.
    errno = 0;
    EXPECT_EQ(img_set_threads(bad), -1) << bad;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(img_get_threads(), 1024) << "unchanged after " << bad;
  }
}

TEST(ThreadCount, DefaultFromTheEnvironment) {
  // One row of the table: the three variables, where null means unset, and the count that must
  // result. A want of 0 stands for a number known only at run time, so it is replaced by cpus in
  // the comparison.
  struct env_case {
    const char *threads, *ompi_local, *mpich_local;
    int64_t want;  // 0: the CPUs of the affinity mask
  };
  const env_case cases[] = {
      {"5", nullptr, nullptr, 5},
      {"5", "4", nullptr, 5},        // set explicitly: MPI ranks do not matter
      {nullptr, "4", nullptr, 1},    // one of four Open MPI ranks here
      {nullptr, nullptr, "2", 1},    // one of two MPICH ranks
      {nullptr, "1", nullptr, 0},    // the only rank on its machine
      {"0", nullptr, nullptr, 0},    // not a positive count: ignored
      {"-3", nullptr, nullptr, 0},
      {"4x", nullptr, nullptr, 0},
      {"", nullptr, nullptr, 0},
      {"100000", nullptr, nullptr, 1024},
  };
  // The expected default is taken from the affinity mask and not from the number of processors
  // installed, so the test also holds when it runs under taskset or in a restricted container.
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int64_t cpus = CPU_COUNT(&set);
  test_hooks::scoped_thread_count keep;
  for (const env_case &c : cases) {
    // All three variables are set or removed for every row, so that a value inherited from the
    // shell or an MPI launcher cannot decide the result.
    environment_var a("RASTIX_THREADS", c.threads), b("OMPI_COMM_WORLD_LOCAL_SIZE", c.ompi_local),
        d("MPI_LOCALNRANKS", c.mpich_local);
    // An argument of 0 asks for the default again. It has to come after the variables are in
    // place: the row with RASTIX_THREADS unset and a local size of 4 then gives 1, and the row
    // with both 5 and 4 gives 5.
    ASSERT_EQ(img_set_threads(0), 0);
    EXPECT_EQ(img_get_threads(), c.want ? c.want : cpus)
        << (c.threads ? c.threads : "-") << " " << (c.ompi_local ? c.ompi_local : "-");
  }
}

// ------------------------------------------------------------ pool

TEST(ThreadPool, EveryPartOnceOnBoundedWorkers) {
  test_hooks::scoped_thread_count keep;
  for (int threads : {1, 2, 3, 7, 15}) {
    img_set_threads(threads);
    for (int64_t parts : {1, 2, 5, 15, 200}) {
      for (int max_threads : {1, 2, threads}) {
        // One counter per part, built in place at zero since atomics cannot be copied. A count of
        // 0 would show a part left out, and 2 a part handed out twice.
        std::vector<std::atomic<int>> runs(static_cast<size_t>(parts));
        std::atomic<int> worst_worker{0};
        run_parts(parts, max_threads, [&](int64_t p, int worker) {
          runs[size_t(p)]++;
          int seen = worst_worker.load();
          // An atomic maximum. When the exchange fails, seen is reloaded with the current value
          // and the test is made again: worker 3 that saw 1 but finds 2 tries once more, while
          // finding 5 ends the loop with nothing to store.
          while (worker > seen && !worst_worker.compare_exchange_weak(seen, worker)) {}
        });
        for (int64_t p = 0; p < parts; ++p) EXPECT_EQ(runs[size_t(p)].load(), 1);
        // Worker numbers run from 0 and stay below the smaller of the two limits: with 7 threads
        // and max_threads 2, only 0 and 1 may appear.
        EXPECT_LT(worst_worker.load(), std::min(threads, max_threads));
        EXPECT_EQ(test_hooks::workers_busy(), 0) << "a worker still runs after the call";
      }
    }
  }
  // The loops ask for 15 threads at most and the caller is one of them, which leaves 14 workers. A
  // test that needs more workers therefore belongs after this one.
  EXPECT_LE(test_hooks::workers_started(), 14) << "workers are reused, not started anew";
}

TEST(ThreadPool, RefusedThreadsLeaveTheCaller) {
  // A count above the workers already started needs new ones.
  test_hooks::scoped_thread_count forty(40);
  // -1 marks a part that never ran. The elements need no atomics, because each part writes only
  // its own and they are read after run_parts has returned.
  std::vector<int> worker_of(100, -1);
  int started;
  {
    test_hooks::scoped_thread_refusal refuse;
    // Read once refusal is in force and before the call, so it gives the highest worker number
    // that can take part: the caller is 0 and the workers are 1 to started.
    started = test_hooks::workers_started();
    run_parts(100, 40, [&](int64_t p, int worker) { worker_of[size_t(p)] = worker; });
  }
  for (int w : worker_of) {
    EXPECT_GE(w, 0);
    EXPECT_LE(w, started);  // the caller and the workers it had
  }
}

// A part that calls run_parts again must get all inner parts run on its own thread, as worker 0.
// Four outer parts of eight inner ones make the 32 runs expected at the end.
TEST(ThreadPool, NestedCallsRunInline) {
  test_hooks::scoped_thread_count four(4);
  std::atomic<int> inner_runs{0};
  run_parts(4, 4, [&](int64_t, int) {
    // Taken inside the outer part, because each outer part may run on a different thread and the
    // inner parts must match that one.
    const pthread_t self = pthread_self();
    run_parts(8, 4, [&](int64_t, int worker) {
      EXPECT_EQ(worker, 0);
      EXPECT_TRUE(pthread_equal(self, pthread_self()));
      inner_runs++;
    });
  });
  EXPECT_EQ(inner_runs.load(), 32);
}

// fork copies only the calling thread, so the child inherits the memory of a pool whose worker
// threads do not exist there. Work waiting for those threads would never finish, and the parent
// would then hang in waitpid.
TEST(ThreadPool, ForkedChildHasAWorkingPool) {
  test_hooks::scoped_thread_count four(4);
  run_parts(8, 4, [](int64_t, int) {});  // workers started in the parent
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> runs{0};
    run_parts(64, 4, [&](int64_t, int) { runs++; });
    // _exit ends the child without running exit handlers or flushing the stdio buffers copied from
    // the parent, so the test program's output is not written twice. The exit status carries the
    // result to the parent.
    _exit(runs.load() == 64 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, hence the order of the two checks. A child
  // killed by a signal fails the first one.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ------------------------------------------------------------ kernels

constexpr int scalar_codes[] = {IMG_INT8,  IMG_UINT8,  IMG_INT16, IMG_UINT16, IMG_INT32,
                                IMG_UINT32, IMG_INT64, IMG_UINT64, IMG_FLOAT,  IMG_DOUBLE};
const int thread_counts[] = {2, 3, 7, 15, 200};  // 200: more than rows

// The stride counts pixels, not bytes, and is at least the width. Where it is larger, as in 29 by
// 23 with stride 31, each row ends in padding, and source buffers are sized by stride times
// height.
struct size_case {
  int64_t width, height, stride;
};
const size_case sizes[] = {{1, 1, 1}, {1, 37, 3}, {37, 1, 37}, {13, 11, 13}, {29, 23, 31},
                           {101, 67, 101}};

// Pixel bytes of type CODE for N pixels: random values, with few levels
// (so that links and equal neighbours occur) in every other pixel and, for
// reals, NaN, infinities, signed zeros and extremes sprinkled in.
std::vector<unsigned char> random_image(int code, size_t n, std::mt19937_64 &rng) {
  const size_t size = pixel_size(code);
  std::vector<unsigned char> bytes(n * size);
  // Every byte starts random, and the loop below overwrites some pixels. For integers, k from 8 to
  // 11 leaves these bytes as they are.
  for (auto &b : bytes) b = static_cast<unsigned char>(rng());
  std::uniform_int_distribution<int> pick(0, 11);
  for (size_t i = 0; i < n; ++i) {
    unsigned char *p = bytes.data() + i * size;
    const int k = pick(rng);
    if (code == IMG_FLOAT || code == IMG_DOUBLE) {
      const double specials[] = {std::nan(""), INFINITY, -INFINITY, -0.0, 0.0, 1e300, -1e-310,
                                 1.0, 2.0, 3.0};
      // Ten of the twelve values of k pick a special. The other two give multiples of 1/8 from
      // -125 to 125, which a float holds exactly.
      const double v = k < 10 ? specials[k] : double(int(rng() % 2001) - 1000) / 8;
      if (code == IMG_FLOAT) {
        // The narrowing changes two of the specials: 1e300 becomes infinity and -1e-310 becomes
        // -0.0. As doubles they stay a huge value and a subnormal one.
        const float f = float(v);
        std::memcpy(p, &f, 4);
      } else {
        std::memcpy(p, &v, 8);
      }
    } else if (k < 6) {
      std::memset(p, 0, size);
      p[0] = static_cast<unsigned char>(k);  // a few small levels
    } else if (k < 8) {
      // With the low byte first, a 16-bit pixel becomes ff 7f for k of 6 and 00 80 for k of 7.
      // Read as signed these are 32767 and -32768; read as unsigned, 32767 and 32768, the two
      // values at the middle of the range.
      std::memset(p, k == 6 ? 0xff : 0, size);  // -1 or 0 ...
      p[size - 1] ^= 0x80;                      // ... with the top bit flipped: the extremes
    }
  }
  return bytes;
}

// Runs RUN once on one thread and then for every thread count, with the
// size threshold off so that the smallest images are cut too, and expects
// every output to have the same bytes as the first.
template <class Run>
void expect_same_for_every_count(const char *what, Run &&run) {
  // RUN is called six times, once for the reference and once per thread count. It must return a
  // fresh buffer and draw nothing from the random generator, or the runs would differ for reasons
  // unrelated to threads.
  test_hooks::scoped_fine_parts fine;
  test_hooks::scoped_thread_count keep(1);
  const std::vector<unsigned char> want = run();
  for (int threads : thread_counts) {
    img_set_threads(threads);
    // Comparing bytes is stricter than comparing numbers, and needed for reals: a NaN never equals
    // itself as a float, and -0.0 equals 0.0 although the bits differ.
    EXPECT_EQ(run(), want) << what << " on " << threads << " threads";
  }
}

class ThreadedKernels : public ::testing::TestWithParam<bool> {  // baseline loops?
  // A member, so the forced target lasts from the construction of the fixture until the test ends,
  // covering the one-thread reference as well as the threaded runs.
  test_hooks::scoped_target target_{test_hooks::baseline_if(GetParam())};

 protected:
  // The fixture is built anew for each test, so each one starts from the same seed and sees the
  // same images whichever tests ran before it.
  std::mt19937_64 rng{16};
};

TEST_P(ThreadedKernels, CopyEveryPair) {
  for (const size_case &s : sizes) {
    for (int from = 1; from <= 14; ++from) {
      const auto src = random_image(from, size_t(s.stride * s.height), rng);
      for (int to = 1; to <= 14; ++to) {
        for (int64_t dst_stride : {s.width, s.width + 2}) {
          expect_same_for_every_count("img_copy", [&] {
            // The fill makes the whole buffer determinate, including the two spare pixels per row
            // of the wider stride. These are compared too, so a threaded run that writes there
            // differently from the one-thread run fails.
            std::vector<unsigned char> dst(pixel_size(to) * size_t(dst_stride * s.height), 0x5a);
            EXPECT_EQ(img_copy(s.width, s.height, src.data(), from, 0, s.stride, dst.data(), to,
                               0, dst_stride),
                      0);
            return dst;
          });
        }
      }
    }
  }
}

TEST_P(ThreadedKernels, Extraction) {
  const double rotation[6] = {-3.25, 0.97, -0.26, 2.5, 0.26, 0.97};
  for (const size_case &s : sizes) {
    for (int code : scalar_codes) {
      const auto src = random_image(code, size_t(s.stride * s.height), rng);
      // The output is larger than the source in both directions, so even the 1 by 1 image gives 5
      // by 4 pixels and has several rows to divide.
      const int64_t dw = s.width + 4, dh = s.height + 3;
      expect_same_for_every_count("img_extract_rectangle", [&] {
        std::vector<unsigned char> dst(pixel_size(code) * size_t(dw * dh));
        EXPECT_EQ(img_extract_rectangle(src.data(), code, 0, s.width, s.height, s.stride,
                                        dst.data(), code, 0, dw, dh, dw, rotation, 1),
                  0);
        return dst;
      });
    }
  }
}

TEST_P(ThreadedKernels, Morphology) {
  using test_hooks::morph_layout;
  for (auto layout : {morph_layout::by_size, morph_layout::ring, morph_layout::bands}) {
    test_hooks::scoped_morph_layout forced(layout);
    for (const size_case &s : sizes) {
      for (int code : scalar_codes) {
        const auto src = random_image(code, size_t(s.stride * s.height), rng);
        for (int64_t r : {0, 1, 2, 5, 12, 40}) {
          // The two forced layouts are tried from radius 2 on; radii 0 and 1 are covered by the
          // by_size pass.
          if (layout != morph_layout::by_size && r < 2) continue;
          // The table has one entry for each offset from -r to r, so radius 5 needs 11. It is
          // allocated outside the lambda and passed to every run again.
          std::vector<int64_t> table(size_t(2 * r + 1));
          expect_same_for_every_count("img_morph_lmin_lmax", [&] {
            const size_t bytes = pixel_size(code) * size_t(s.width * s.height);
            // One buffer holds both results, the first image in the front half and the second
            // after it, so that a single comparison covers the two.
            std::vector<unsigned char> out(2 * bytes);
            EXPECT_EQ(img_morph_lmin_lmax(code, s.width, s.height, src.data(), s.stride, r,
                                          table.data(), out.data(), s.width, out.data() + bytes,
                                          s.width),
                      0);
            return out;
          });
          expect_same_for_every_count("img_morph_erosion", [&] {
            std::vector<unsigned char> out(pixel_size(code) * size_t(s.width * s.height));
            EXPECT_EQ(img_morph_erosion(code, s.width, s.height, src.data(), s.stride, r,
                                        table.data(), out.data(), s.width),
                      0);
            return out;
          });
        }
      }
    }
  }
}

TEST_P(ThreadedKernels, SpotDetection) {
  for (const size_case &s : sizes) {
    for (int code : scalar_codes) {
      const auto src = random_image(code, size_t(s.width * s.height), rng);
      expect_same_for_every_count("img_detect_spot", [&] {
        // Four bytes per pixel for the int32 flags, and eight more at the end for the spot count,
        // so that the count is compared along with the flags.
        std::vector<unsigned char> out(4 * size_t(s.width * s.height) + 8);
        std::vector<double> work(3 * size_t(s.width));
        int64_t count = -2;
        EXPECT_EQ(img_detect_spot(src.data(), code, int32_t(s.width), s.height,
                                  reinterpret_cast<int32_t *>(out.data()), &count, 1.0, 0.5, 0.25,
                                  0.5, 0.0, -0.5, work.data()),
                  0);
        // Copied as bytes because the position need not be a multiple of 8: for the 1 by 1 image
        // the count starts at byte 4 of 12.
        std::memcpy(out.data() + out.size() - 8, &count, 8);
        return out;
      });
    }
  }
}

TEST_P(ThreadedKernels, Links) {
  for (const size_case &s : sizes) {
    for (int code : scalar_codes) {
      const auto src = random_image(code, size_t(s.stride * s.height), rng);
      for (double threshold : {0.0, 1.0, 3.0, -1.0}) {
        expect_same_for_every_count("build_links", [&] {
          // Rows are one byte longer than the image is wide, so the link stride differs from the
          // width. The fill gives bytes that are not written a fixed value to compare.
          std::vector<unsigned char> link(size_t((s.width + 1) * s.height), 0xee);
          const int64_t ls = s.width + 1;
          // Starts as a failure, so the check for 0 below also fails if no branch of the dispatch
          // ran.
          int rc = -1;
          dispatch_scalar(code, [&](auto tag) {
            using T = typename decltype(tag)::type;
            const T *p = reinterpret_cast<const T *>(src.data());
            // Integers are converted by way of int64_t because turning a negative double straight
            // into an unsigned type is undefined. The threshold -1.0 becomes -1 and then wraps, to
            // 255 for uint8_t.
            const T t = std::is_integral_v<T> ? T(int64_t(threshold)) : T(threshold);
            // Each type has a function of its own with its own pointer type. if constexpr discards
            // the branches that do not match, which would not compile otherwise, so exactly one
            // call remains for each T.
            if constexpr (std::is_same_v<T, int8_t>) rc = build_links_i8(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, uint8_t>) rc = build_links_u8(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, int16_t>) rc = build_links_i16(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, uint16_t>) rc = build_links_u16(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, int32_t>) rc = build_links_i32(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, uint32_t>) rc = build_links_u32(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, int64_t>) rc = build_links_i64(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, uint64_t>) rc = build_links_u64(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, float>) rc = build_links_f(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
            if constexpr (std::is_same_v<T, double>) rc = build_links_d(p, 0, s.stride, link.data(), 0, ls, s.width, s.height, t);
          });
          EXPECT_EQ(rc, 0);
          return link;
        });
      }
    }
  }
}

// Segmentations: the number of segments, every segment's count and box,
// and all pixel records in order, for every type and threshold; 200
// threads make bands of one row.
TEST_P(ThreadedKernels, Segmentation) {
  for (const size_case &s : sizes) {
    for (int code : scalar_codes) {
      const auto src = random_image(code, size_t(s.stride * s.height), rng);
      for (double threshold : {0.0, 1.0, 3.0, -1.0}) {
        expect_same_for_every_count("img_segmentation_new", [&] {
          img_segmentation_t *seg =
              img_segmentation_new(src.data(), code, 0, s.width, s.height, s.stride, threshold);
          EXPECT_NE(seg, nullptr);
          // Returns early because the lines below read through seg. The failure has already been
          // recorded by the check above.
          if (seg == nullptr) return std::vector<unsigned char>();
          const int64_t n = seg->number;
          // The number of segments, then five arrays of n values one after another. With n of 3
          // there are 16 entries: the counts start at 1, the xmins at 4 and the ymaxs at 13.
          std::vector<int64_t> fields(size_t(5 * n + 1));
          fields[0] = n;
          img_segmentation_get_counts(seg, fields.data() + 1, n);
          img_segmentation_get_xmins(seg, fields.data() + 1 + n, n);
          img_segmentation_get_xmaxs(seg, fields.data() + 1 + 2 * n, n);
          img_segmentation_get_ymins(seg, fields.data() + 1 + 3 * n, n);
          img_segmentation_get_ymaxs(seg, fields.data() + 1 + 4 * n, n);
          std::vector<unsigned char> bytes(fields.size() * sizeof(int64_t) +
                                           size_t(s.width * s.height) * sizeof(img_segment_pixel_t));
          std::memcpy(bytes.data(), fields.data(), fields.size() * sizeof(int64_t));
          std::memcpy(bytes.data() + fields.size() * sizeof(int64_t), seg->pixels,
                      size_t(s.width * s.height) * sizeof(img_segment_pixel_t));
          // Has to follow the copies above: the pixel records belong to the segmentation, and
          // unlinking releases it.
          img_segmentation_unlink(seg);
          return bytes;
        });
      }
    }
  }
}

// Integer sums: random pixels, and 32-bit ones of about 2^23, whose
// squares of about 2^47 take the exact total past 2^53 part way through the
// image (some bands stay exact, the whole does not).
TEST_P(ThreadedKernels, CostAndNoiseSums) {
  // The sums are compared by their bits, so a difference in the last place or in the sign of zero
  // fails, while a NaN with the same bits passes.
  auto as_bytes = [](double v) {
    std::vector<unsigned char> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
  };
  for (const size_case &s : sizes) {
    for (int code : scalar_codes) {
      for (bool near_limit : {false, true}) {
        if (near_limit && code != IMG_INT32) continue;
        const size_t n = size_t(s.stride * s.height);
        auto a = random_image(code, n, rng), b = random_image(code, n, rng);
        if (near_limit) {
          for (size_t i = 0; i < n; ++i) {
            // va lies between -2^23 and 2^23 - 1, so its negation always fits in 32 bits. The
            // largest image has 6767 pixels, and that many squares of about 2^47 come to nearly
            // 2^60, far beyond the 2^53 up to which a double holds every integer.
            const int32_t va = int32_t(rng() % (1 << 24)) - (1 << 23), vb = -va;
            std::memcpy(a.data() + 4 * i, &va, 4);
            std::memcpy(b.data() + 4 * i, &vb, 4);
          }
        }
        // The minus applies before the division, which rounds toward zero: a width of 13 gives -6,
        // and a width of 1 gives 0, the first offset again.
        for (int64_t xoff : {int64_t(0), int64_t(2), -s.width / 2}) {
          for (double background : {0.0, 1.5}) {
            expect_same_for_every_count("img_cost_l2", [&] {
              return as_bytes(img_cost_l2(code, a.data(), 0, s.width, s.height, s.stride,
                                          b.data(), 0, s.width, s.height, s.stride, xoff, 1,
                                          background, 1.0));
            });
          }
        }
        // Outside the loops over offset and background, since the noise estimate takes neither.
        expect_same_for_every_count("img_estimate_noise", [&] {
          return as_bytes(img_estimate_noise(code, a.data(), 0, s.width, s.height, s.stride));
        });
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ThreadedKernels, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "baseline" : "wide"; });

// The per-thread blocks of morphology and spot detection refused: one
// thread does the work, with the same results and errno untouched.
TEST(ThreadedKernelsMemory, RefusedBlocksFallBackToOneThread) {
  std::mt19937_64 rng(5);
  const int64_t w = 61, h = 47;
  const auto src = random_image(IMG_FLOAT, size_t(w * h), rng);
  std::vector<int64_t> table(11);
  test_hooks::scoped_fine_parts fine;
  test_hooks::scoped_thread_count keep(1);
  std::vector<float> want(size_t(w * h)), got(size_t(w * h));
  ASSERT_EQ(img_morph_erosion(IMG_FLOAT, w, h, src.data(), w, 5, table.data(), want.data(), w), 0);
  std::vector<int32_t> flags_want(size_t(w * h)), flags_got(size_t(w * h));
  std::vector<double> work(3 * size_t(w));
  ASSERT_EQ(img_detect_spot(src.data(), IMG_FLOAT, int32_t(w), h, flags_want.data(), nullptr, 1,
                            0.5, 0.25, 0, 0, 0, work.data()),
            0);
  img_set_threads(4);
  for (long n = 1; n <= 2; ++n) {
    test_hooks::scoped_allocation_failure fail(n);  // the bands' block, then a band's work block
    // Cleared before the call, so that the check for 0 afterwards shows that a refused block
    // leaves no ENOMEM behind when the call itself succeeds.
    errno = 0;
    ASSERT_EQ(img_morph_erosion(IMG_FLOAT, w, h, src.data(), w, 5, table.data(), got.data(), w), 0);
    EXPECT_EQ(errno, 0);
    // The images hold NaN and signed zeros, so the floats are compared as bytes. The flags at the
    // end are integers, for which comparing the vectors is enough.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0) << n;
  }
  {
    test_hooks::scoped_allocation_failure fail(1);
    errno = 0;
    ASSERT_EQ(img_detect_spot(src.data(), IMG_FLOAT, int32_t(w), h, flags_got.data(), nullptr,
                              1, 0.5, 0.25, 0, 0, 0, work.data()),
              0);
    EXPECT_EQ(errno, 0);
  }
  EXPECT_EQ(flags_got, flags_want);
}

}  // namespace

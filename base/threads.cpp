// threads.cpp -- the worker pool behind run_parts, and the thread count.
//
// A small pool on POSIX threads rather than OpenMP: its workers sleep on a
// condition variable as soon as a call's parts are taken (libgomp's keep
// spinning after each region unless told otherwise through the
// environment), a failure to start a thread is an ordinary return value
// that the call survives on fewer threads, the parts of one call can use
// per-thread memory by worker number, and a fork() leaves the child a
// usable (empty) pool.
#include "threads.hpp"

#include "rastix.h"
#include "testing.hpp"

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace rastix {

namespace {

constexpr int max_threads = 1024;

// ---------------------------------------------------------------- count

// A positive decimal count from the environment variable NAME, or 0.
long count_from_environment(const char *name) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char *end;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0) return 0;
  return value;
}

// Launchers tell each rank how many ranks share its machine; several
// ranks on one machine already use its cores.
bool one_of_several_local_ranks() {
  static const char *const local_sizes[] = {
      "OMPI_COMM_WORLD_LOCAL_SIZE",  // Open MPI
      "MPI_LOCALNRANKS",             // MPICH's launcher
      "PMI_LOCAL_SIZE",              // PMI
      "PMIX_LOCAL_SIZE",             // PMIx
      "MV2_COMM_WORLD_LOCAL_SIZE",   // MVAPICH
  };
  for (const char *name : local_sizes)
    if (count_from_environment(name) > 1) return true;
  return false;
}

int cpus_allowed() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

int clamp_count(long n) { return n < 1 ? 1 : n > max_threads ? max_threads : int(n); }

// RASTIX_THREADS, else 1 for one of several MPI ranks on the machine, else
// the CPUs of the affinity mask.
int default_count() {
  const long from_environment = count_from_environment("RASTIX_THREADS");
  if (from_environment > 0) return clamp_count(from_environment);
  if (one_of_several_local_ranks()) return 1;
  return clamp_count(cpus_allowed());
}

std::atomic<int> chosen_count{0};  // 0: not yet decided
std::atomic<bool> size_cutoff_off{false};
std::atomic<bool> refuse_threads{false};

// ---------------------------------------------------------------- pool

struct job {
  void (*fn)(void *, int64_t, int);
  void *ctx;
  int64_t parts;
  std::atomic<int64_t> next{0};
  int helpers_wanted;
  fenv_t env;
};

pthread_mutex_t pool_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work_posted = PTHREAD_COND_INITIALIZER;
pthread_cond_t work_left = PTHREAD_COND_INITIALIZER;
int started = 0;           // workers alive
uint64_t generation = 0;   // increased for every job posted
job *current = nullptr;    // the job being run, null between calls
int joined = 0;            // workers that took part in the current job
int busy = 0;              // workers still inside the current job's parts
bool fork_handlers_set = false;

void run_job_parts(job &j, int worker) {
  for (int64_t p; (p = j.next.fetch_add(1, std::memory_order_relaxed)) < j.parts;)
    j.fn(j.ctx, p, worker);
}

void *worker_main(void *) {
  pthread_mutex_lock(&pool_mutex);
  uint64_t seen = generation;
  for (;;) {
    while (seen == generation) pthread_cond_wait(&work_posted, &pool_mutex);
    seen = generation;
    job *j = current;
    if (j == nullptr || joined >= j->helpers_wanted) continue;
    const int worker = ++joined;
    ++busy;
    pthread_mutex_unlock(&pool_mutex);
    fesetenv(&j->env);
    run_job_parts(*j, worker);
    pthread_mutex_lock(&pool_mutex);
    if (--busy == 0) pthread_cond_signal(&work_left);
  }
  return nullptr;
}

// Starts workers until WANTED run (pool mutex held); returns how many run.
// Workers block every signal, which stay the host's main thread's to take.
int start_workers(int wanted) {
  if (started >= wanted) return started;
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  while (started < wanted && !refuse_threads.load()) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    const int failed = pthread_create(&id, &attr, worker_main, nullptr);
    pthread_attr_destroy(&attr);
    if (failed) break;
    ++started;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

// A forked child has only the thread that forked: it starts with an empty
// pool.  The pool mutex is held across fork() so that it is consistent.
void before_fork() { pthread_mutex_lock(&pool_mutex); }
void after_fork_parent() { pthread_mutex_unlock(&pool_mutex); }
void after_fork_child() {
  pthread_mutex_init(&pool_mutex, nullptr);
  pthread_cond_init(&work_posted, nullptr);
  pthread_cond_init(&work_left, nullptr);
  started = 0;
  current = nullptr;
  joined = 0;
  busy = 0;
}

}  // namespace

int thread_count() {
  int n = chosen_count.load(std::memory_order_relaxed);
  if (n == 0) {
    n = default_count();
    int expected = 0;
    if (!chosen_count.compare_exchange_strong(expected, n)) n = expected;
  }
  return n;
}

int64_t part_count(int64_t n, int64_t min_units, int per_thread) {
  if (size_cutoff_off.load(std::memory_order_relaxed)) min_units = 1;
  const int64_t by_size = min_units > 0 ? n / min_units : n;
  const int64_t threads = thread_count() == 1 ? 1 : int64_t(thread_count()) * per_thread;
  return by_size < 1 ? 1 : by_size < threads ? by_size : threads;
}

void run_parts_raw(int64_t parts, int max_threads, void (*fn)(void *, int64_t, int), void *ctx) {
  const int threads = max_threads < thread_count() ? max_threads : thread_count();
  // A call made while a job runs (from another thread, or from inside a
  // part of the job itself) finds CURRENT set and runs on its own thread.
  if (parts > 1 && threads > 1) {
    pthread_mutex_lock(&pool_mutex);
    if (current == nullptr) {
      if (!fork_handlers_set)
        fork_handlers_set = pthread_atfork(before_fork, after_fork_parent, after_fork_child) == 0;
      const int64_t wanted = parts < threads ? parts - 1 : threads - 1;
      const int helpers = start_workers(int(wanted));
      if (helpers > 0) {
        job j;
        j.fn = fn;
        j.ctx = ctx;
        j.parts = parts;
        j.helpers_wanted = helpers < wanted ? helpers : int(wanted);
        fegetenv(&j.env);
        current = &j;
        joined = 0;
        ++generation;
        pthread_cond_broadcast(&work_posted);
        pthread_mutex_unlock(&pool_mutex);
        run_job_parts(j, 0);
        pthread_mutex_lock(&pool_mutex);
        while (busy > 0) pthread_cond_wait(&work_left, &pool_mutex);
        current = nullptr;
        pthread_mutex_unlock(&pool_mutex);
        return;
      }
    }
    pthread_mutex_unlock(&pool_mutex);
  }
  // One thread: the same parts in order.
  for (int64_t p = 0; p < parts; ++p) fn(ctx, p, 0);
}

}  // namespace rastix

namespace rastix::test_hooks {

scoped_thread_count::scoped_thread_count() : replaced_(chosen_count.load()) {}
scoped_thread_count::scoped_thread_count(int count) : scoped_thread_count() {
  img_set_threads(count);
}
scoped_thread_count::~scoped_thread_count() { chosen_count.store(replaced_); }

scoped_thread_refusal::scoped_thread_refusal() : replaced_(refuse_threads.exchange(true)) {}
scoped_thread_refusal::~scoped_thread_refusal() { refuse_threads.store(replaced_); }

scoped_fine_parts::scoped_fine_parts() : replaced_(size_cutoff_off.exchange(true)) {}
scoped_fine_parts::~scoped_fine_parts() { size_cutoff_off.store(replaced_); }

int workers_started() {
  pthread_mutex_lock(&pool_mutex);
  const int n = started;
  pthread_mutex_unlock(&pool_mutex);
  return n;
}
int workers_busy() {
  pthread_mutex_lock(&pool_mutex);
  const int n = busy;
  pthread_mutex_unlock(&pool_mutex);
  return n;
}

}  // namespace rastix::test_hooks


using namespace rastix;

extern "C" int img_set_threads(int64_t count) {
  if (count < 0 || count > max_threads) {
    errno = EINVAL;
    return -1;
  }
  chosen_count.store(count == 0 ? default_count() : int(count));
  return 0;
}

extern "C" int64_t img_get_threads(void) { return thread_count(); }

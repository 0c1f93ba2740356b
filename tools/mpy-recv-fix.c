/* mpy-recv-fix.c -- preloaded into Debian's mpy (Yorick over Open MPI) by
 * rastix-batch.  It mends two things.
 *
 * A receive after a probe.  mpy asks MPI_Probe for any pending message
 * and then receives with MPI_Recv from any source and any tag, trusting
 * that the receive gets the probed message.  MPI promises that only for a
 * receive naming the probed source and tag; with three or more ranks
 * another message can be taken instead, and mpy's own start-up then waits
 * forever (two ranks never show it).  This library narrows such a
 * receive to the source and tag of the message just probed, which MPI
 * then delivers (messages between two ranks never overtake each other).
 * Only a receive right after the probe is narrowed: any other call in
 * between forgets the probed message.
 *
 * Waiting.  Open MPI waits for a message by polling without pause, so
 * every rank waiting in MPI_Probe, MPI_Recv, MPI_Wait or MPI_Waitsome
 * keeps a core busy.  Here each of those polls with the non-blocking
 * call and sleeps between polls, from 20 microseconds up to 2 ms, so an
 * idle rank costs next to nothing and a message waits at most 2 ms.
 *
 * It needs no MPI header: it is written for Open MPI's ABI (MPI_ANY_SOURCE
 * and MPI_ANY_TAG are -1, MPI_UNDEFINED is -32766, a status begins with
 * the source and the tag, a null status is MPI_STATUS_IGNORE, a request
 * is a pointer).  mpy runs on one thread. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <time.h>

#define ANY_SOURCE (-1)
#define ANY_TAG (-1)
#define UNDEFINED (-32766)

typedef struct {
  int source, tag, error, cancelled;
  size_t count;
} mpi_status;

typedef void *mpi_request;

typedef int iprobe_fn(int, int, void *, int *, mpi_status *);
typedef int irecv_fn(void *, int, void *, int, int, void *, mpi_request *);
typedef int test_fn(mpi_request *, int *, mpi_status *);
typedef int testsome_fn(int, mpi_request *, int *, int *, mpi_status *);
typedef int isend_fn(const void *, int, void *, int, int, void *, mpi_request *);

#define EXPORT __attribute__((visibility("default")))

static int probed_source = ANY_SOURCE, probed_tag = ANY_TAG;

static void *next_symbol(const char *name)
{
  return dlsym(RTLD_NEXT, name);
}

/* Sleeps a little longer at each call of one wait: the first polls come
   quickly, a long wait costs a wake-up every 2 ms. */
typedef struct {
  long nanoseconds;
} backoff;

static void backoff_sleep(backoff *b)
{
  if (b->nanoseconds == 0) {
    b->nanoseconds = 20000;
  } else if (b->nanoseconds < 2000000) {
    b->nanoseconds *= 2;
    if (b->nanoseconds > 2000000) b->nanoseconds = 2000000;
  }
  struct timespec pause = {0, b->nanoseconds};
  nanosleep(&pause, NULL);
}

static int iprobe(int source, int tag, void *comm, int *flag, mpi_status *status)
{
  static iprobe_fn *next;
  if (!next) next = (iprobe_fn *)next_symbol("MPI_Iprobe");
  return next(source, tag, comm, flag, status);
}

static int test(mpi_request *request, int *flag, mpi_status *status)
{
  static test_fn *next;
  if (!next) next = (test_fn *)next_symbol("MPI_Test");
  return next(request, flag, status);
}

EXPORT int MPI_Iprobe(int source, int tag, void *comm, int *flag, mpi_status *status)
{
  mpi_status own;
  if (!status) status = &own;
  int result = iprobe(source, tag, comm, flag, status);
  probed_source = *flag ? status->source : ANY_SOURCE;
  probed_tag = status->tag;
  return result;
}

EXPORT int MPI_Probe(int source, int tag, void *comm, mpi_status *status)
{
  mpi_status own;
  backoff b = {0};
  int flag = 0, result;
  if (!status) status = &own;
  while ((result = iprobe(source, tag, comm, &flag, status)) == 0 && !flag) backoff_sleep(&b);
  if (flag) {
    probed_source = status->source;
    probed_tag = status->tag;
  }
  return result;
}

static int wait_request(mpi_request *request, mpi_status *status)
{
  backoff b = {0};
  int flag = 0, result;
  while ((result = test(request, &flag, status)) == 0 && !flag) backoff_sleep(&b);
  return result;
}

EXPORT int MPI_Recv(void *buffer, int count, void *type, int source, int tag, void *comm,
                    mpi_status *status)
{
  static irecv_fn *irecv;
  if (!irecv) irecv = (irecv_fn *)next_symbol("MPI_Irecv");
  if (source == ANY_SOURCE && probed_source >= 0) {
    source = probed_source;
    if (tag == ANY_TAG) tag = probed_tag;
  }
  probed_source = ANY_SOURCE;
  mpi_request request;
  int result = irecv(buffer, count, type, source, tag, comm, &request);
  if (result != 0) return result;
  return wait_request(&request, status);
}

EXPORT int MPI_Wait(mpi_request *request, mpi_status *status)
{
  probed_source = ANY_SOURCE;
  return wait_request(request, status);
}

EXPORT int MPI_Irecv(void *buffer, int count, void *type, int source, int tag, void *comm,
                     mpi_request *request)
{
  static irecv_fn *next;
  if (!next) next = (irecv_fn *)next_symbol("MPI_Irecv");
  probed_source = ANY_SOURCE;
  return next(buffer, count, type, source, tag, comm, request);
}

EXPORT int MPI_Isend(const void *buffer, int count, void *type, int dest, int tag, void *comm,
                     mpi_request *request)
{
  static isend_fn *next;
  if (!next) next = (isend_fn *)next_symbol("MPI_Isend");
  probed_source = ANY_SOURCE;
  return next(buffer, count, type, dest, tag, comm, request);
}

EXPORT int MPI_Waitsome(int count, mpi_request *requests, int *done, int *indices,
                        mpi_status *statuses)
{
  probed_source = ANY_SOURCE;
  static testsome_fn *testsome;
  if (!testsome) testsome = (testsome_fn *)next_symbol("MPI_Testsome");
  backoff b = {0};
  int result;
  while ((result = testsome(count, requests, done, indices, statuses)) == 0 && *done == 0)
    backoff_sleep(&b);
  return result;
}

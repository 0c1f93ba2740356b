/* mpy-recv-fix.c -- preloaded into Debian's mpy (Yorick over Open MPI) by
 * rastix-batch.
 *
 * mpy asks MPI_Probe for any pending message and then receives with
 * MPI_Recv from any source and any tag, trusting that the receive gets the
 * probed message.  MPI promises that only for a receive naming the probed
 * source and tag; with three or more ranks another message can be taken
 * instead, and mpy's own start-up then waits forever (two ranks never
 * show it).  This library narrows such a receive to the source and tag of
 * the message just probed, which MPI then delivers (messages between two
 * ranks never overtake each other).
 *
 * It needs no MPI header: it is written for Open MPI's ABI (MPI_ANY_SOURCE
 * and MPI_ANY_TAG are -1, a status begins with the source and the tag, a
 * null status is MPI_STATUS_IGNORE).  mpy runs on one thread. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

#define ANY_SOURCE (-1)
#define ANY_TAG (-1)

typedef struct {
  int source, tag, error, cancelled;
  size_t count;
} mpi_status;

typedef int probe_fn(int, int, void *, mpi_status *);
typedef int iprobe_fn(int, int, void *, int *, mpi_status *);
typedef int recv_fn(void *, int, void *, int, int, void *, mpi_status *);

static int probed_source = ANY_SOURCE, probed_tag = ANY_TAG;

__attribute__((visibility("default"))) int MPI_Probe(int source, int tag, void *comm,
                                                     mpi_status *status)
{
  static probe_fn *next;
  mpi_status own;
  if (!next) next = (probe_fn *)dlsym(RTLD_NEXT, "MPI_Probe");
  if (!status) status = &own;
  int result = next(source, tag, comm, status);
  probed_source = status->source;
  probed_tag = status->tag;
  return result;
}

__attribute__((visibility("default"))) int MPI_Iprobe(int source, int tag, void *comm,
                                                      int *flag, mpi_status *status)
{
  static iprobe_fn *next;
  mpi_status own;
  if (!next) next = (iprobe_fn *)dlsym(RTLD_NEXT, "MPI_Iprobe");
  if (!status) status = &own;
  int result = next(source, tag, comm, flag, status);
  if (*flag) {
    probed_source = status->source;
    probed_tag = status->tag;
  }
  return result;
}

__attribute__((visibility("default"))) int MPI_Recv(void *buffer, int count, void *type,
                                                    int source, int tag, void *comm,
                                                    mpi_status *status)
{
  static recv_fn *next;
  if (!next) next = (recv_fn *)dlsym(RTLD_NEXT, "MPI_Recv");
  if (source == ANY_SOURCE && probed_source >= 0) {
    source = probed_source;
    if (tag == ANY_TAG) tag = probed_tag;
  }
  probed_source = ANY_SOURCE;
  return next(buffer, count, type, source, tag, comm, status);
}

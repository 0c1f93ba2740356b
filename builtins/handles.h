// handles.h -- the opaque interpreter types that hold core objects:
// "img_segmentation" (a counted reference on a segmentation) and
// "img_chainpool" (sole owner of a chain pool).  A handle's payload is one
// address-sized slot holding the core object's address; the free hook
// releases the object when the interpreter destroys the handle.
//
// The fetch operations raise interpreter errors, which leave by a
// non-local jump.  The addresses they return are borrowed: the handle
// keeps its reference, valid for the duration of the built-in call.
#ifndef RASTIX_HANDLES_H
#define RASTIX_HANDLES_H

#include "rastix.h"
#include "yapi.h"

namespace rastix {

// The type record of segmentation handles: only the name and the free hook
// are set, printing and the rest are the interpreter's defaults.
extern y_userobj_t ytype_img_segmentation;

// Pushes a new handle for SEG and takes one reference on it.
void ypush_img_segmentation(img_segmentation_t *seg);

// Pushes an empty segmentation handle and returns its payload slot.  A
// constructor built-in pushes it before it builds the object and then
// stores img_segmentation_link(object) in the slot, so that a failure of
// the push cannot leave an object without a holder; an empty handle is
// freed as a no-op.
img_segmentation_t **ypush_img_segmentation_slot();

// The segmentation held by the handle at stack position IARG.  Anything
// else than a segmentation handle gets the interpreter's type error, an
// empty handle "expecting an img_segmentation object".
img_segmentation_t *yget_img_segmentation(int iarg);

// Free hook: releases the reference held by the payload at ADDR, if any.
void yfree_img_segmentation(void *addr);

// chain pool handles

// The type record of chain pool handles: name and free hook only.
extern y_userobj_t ytype_img_chainpool;

// The chain pool held by the handle at stack position IARG.  Anything else
// than a chain pool handle gets the interpreter's type error, an empty
// handle "expecting an img_chainpool object".
img_chainpool_t *yget_img_chainpool(int iarg);

// Free hook: destroys the pool held by the payload at ADDR, if any, which
// releases the pool's reference on its segmentation.
void yfree_img_chainpool(void *addr);

}  // namespace rastix

#endif  // RASTIX_HANDLES_H

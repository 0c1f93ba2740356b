// handles.cpp -- the opaque handle types of segmentations and chain pools
// (see handles.h).
#include "handles.h"

namespace rastix {

y_userobj_t ytype_img_segmentation = {const_cast<char *>("img_segmentation"),
                                      yfree_img_segmentation, nullptr, nullptr, nullptr, nullptr};

img_segmentation_t **ypush_img_segmentation_slot() {
  return static_cast<img_segmentation_t **>(
      ypush_obj(&ytype_img_segmentation, sizeof(img_segmentation_t *)));
}

void ypush_img_segmentation(img_segmentation_t *seg) {
  // Pushed before the reference is taken: a failing push leaves none.
  img_segmentation_t **slot = ypush_img_segmentation_slot();
  *slot = img_segmentation_link(seg);
}

img_segmentation_t *yget_img_segmentation(int iarg) {
  auto **slot = static_cast<img_segmentation_t **>(yget_obj(iarg, &ytype_img_segmentation));
  if (slot == nullptr || *slot == nullptr) y_error("expecting an img_segmentation object");
  return *slot;
}

void yfree_img_segmentation(void *addr) {
  auto **slot = static_cast<img_segmentation_t **>(addr);
  if (slot != nullptr && *slot != nullptr) {
    img_segmentation_unlink(*slot);
    *slot = nullptr;
  }
}

// chain pool handles

// A chain pool handle owns its pool outright: exactly one handle per pool.
y_userobj_t ytype_img_chainpool = {const_cast<char *>("img_chainpool"), yfree_img_chainpool,
                                   nullptr, nullptr, nullptr, nullptr};

img_chainpool_t *yget_img_chainpool(int iarg) {
  auto **slot = static_cast<img_chainpool_t **>(yget_obj(iarg, &ytype_img_chainpool));
  if (slot == nullptr || *slot == nullptr) y_error("expecting an img_chainpool object");
  return *slot;
}

void yfree_img_chainpool(void *addr) {
  auto **slot = static_cast<img_chainpool_t **>(addr);
  if (slot != nullptr && *slot != nullptr) {
    img_chainpool_destroy(*slot);
    *slot = nullptr;
  }
}

}  // namespace rastix

// fields.hpp -- the one-field-or-all accessors of the core's containers of
// records (the segments of a segmentation, the chains of a pool): one
// record's field with its index checked, or that field of every record.
// OWNER has a `number` of records; RECORD(OWNER, k) is record k.
#ifndef RASTIX_FIELDS_HPP
#define RASTIX_FIELDS_HPP

#include <cerrno>
#include <cstdint>

namespace rastix {

// FIELD of record INDEX, or 0 with errno EFAULT (null OWNER) or EINVAL
// (INDEX outside 0 .. number-1).
template <class V, class Record, class Owner, class Get>
V one_field(const Owner *owner, int64_t index, Get record, V Record::*field) {
  if (owner == nullptr) {
    errno = EFAULT;
    return V(0);
  }
  if (index < 0 || index >= owner->number) {
    errno = EINVAL;
    return V(0);
  }
  return record(owner, index).*field;
}

// Whether a null OUT is accepted for an empty LENGTH by all_fields.
enum class empty_out { refused, may_be_null };

// FIELD of record k to OUT[k] for every record: 0, or -1 with errno
// EFAULT (null OWNER, or null OUT unless EMPTY allows it for LENGTH 0) or
// EINVAL (LENGTH is not the number of records); nothing is written on
// failure.
template <class V, class Record, class Owner, class Get>
int all_fields(const Owner *owner, V *out, int64_t length, Get record, V Record::*field,
               empty_out empty) {
  if (owner == nullptr ||
      (out == nullptr && (empty == empty_out::refused || length != 0))) {
    errno = EFAULT;
    return -1;
  }
  if (length != owner->number) {
    errno = EINVAL;
    return -1;
  }
  for (int64_t k = 0; k < length; ++k) out[k] = record(owner, k).*field;
  return 0;
}

}  // namespace rastix

#endif

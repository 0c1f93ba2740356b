# pixel_types.cmake -- the pixel type codes for the Yorick side, written
# once: the enum of base/rastix.h (IMG_INT8 = 1 ... IMG_RGBA = 14).
#
# rastix_pixel_type_constants(<var>) sets <var> to the list of those codes
# as Yorick assignments without their semicolons ("IMG_INT8 = 1"), in the
# header's order.
function(rastix_pixel_type_constants out)
  set(header ${PROJECT_SOURCE_DIR}/base/rastix.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} text)
  # The enum that starts with IMG_INT8; the link bits are another enum.
  string(REGEX MATCH "enum {[^}]*IMG_INT8 = 1,[^}]*}" pixel_enum "${text}")
  string(REGEX MATCHALL "IMG_[A-Z0-9_]+ = [0-9]+" codes "${pixel_enum}")
  if(NOT codes)
    message(FATAL_ERROR "no pixel type enum (IMG_INT8 = 1, ...) found in ${header}")
  endif()
  set(${out} ${codes} PARENT_SCOPE)
endfunction()

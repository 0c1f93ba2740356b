# image-files.cmake -- the PNG and JPEG files of the core layer
# (core/image_read.cpp, core/image_write.cpp) go through Debian's libpng
# and libjpeg(-turbo), ordinary shared-library dependencies of the plugin
# and of librastix.
#
# rastix_image_files(<sources-var> <required>) finds both libraries (a
# failure is fatal when <required>); when one is missing (a core-only cross
# build without the target's libraries), the image-file sources are taken
# out of <sources-var> and RASTIX_IMAGE_FILES is OFF.
# rastix_link_image_files(<target>) links them to a target holding those
# sources.
function(rastix_image_files sources required)
  if(required)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
  else()
    find_package(PNG QUIET)
    find_package(JPEG QUIET)
  endif()
  if(PNG_FOUND AND JPEG_FOUND)
    set(RASTIX_IMAGE_FILES ON PARENT_SCOPE)
  else()
    message(STATUS "libpng or libjpeg not found: the core is built without PNG and JPEG files")
    set(list ${${sources}})
    list(FILTER list EXCLUDE REGEX "/core/image_[a-z]+[.]cpp$")
    set(${sources} ${list} PARENT_SCOPE)
    set(RASTIX_IMAGE_FILES OFF PARENT_SCOPE)
  endif()
endfunction()

function(rastix_link_image_files target)
  if(RASTIX_IMAGE_FILES)
    target_link_libraries(${target} PUBLIC PNG::PNG JPEG::JPEG)
  endif()
endfunction()

# core.cmake -- the core layer: plain C++ with exported C functions, no
# Yorick header (so it cannot call the interpreter).  Its objects make the
# plugin, the C library and every test program.
#
# A new source of base/, containers/, simd/ or core/ is listed in
# RASTIX_CORE_SOURCES; a new kernel source of core/kernels/ in
# RASTIX_KERNEL_SOURCES, which are compiled once per vector target.
set(RASTIX_CORE_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/base ${PROJECT_SOURCE_DIR}/containers
    ${PROJECT_SOURCE_DIR}/simd ${PROJECT_SOURCE_DIR}/core ${RASTIX_GENERATED})

set(RASTIX_KERNEL_SOURCES
    core/kernels/convert.cpp
    core/kernels/cost.cpp
    core/kernels/extract.cpp
    core/kernels/morphology.cpp
    core/kernels/noise.cpp
    core/kernels/spot.cpp)
list(TRANSFORM RASTIX_KERNEL_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
rastix_kernel_builds(RASTIX_KERNEL_BUILDS ${RASTIX_KERNEL_SOURCES})

set(RASTIX_CORE_SOURCES
    base/alloc.cpp
    base/threads.cpp
    containers/itempool.cpp
    containers/itemstack.cpp
    simd/target.cpp
    core/chains.cpp
    core/convert.cpp
    core/cost.cpp
    core/extract.cpp
    core/lines.cpp
    core/morphology.cpp
    core/noise.cpp
    core/segmentation.cpp
    core/spot.cpp
    core/threshold.cpp)

# PNG and JPEG files (img_read_open, img_write_png, ...) go through Debian's
# libpng and libjpeg(-turbo), ordinary shared-library dependencies of the
# plugin and of librastix.  A core-only build for a target without them
# (the aarch64 cross build) leaves these sources and their tests out:
# RASTIX_IMAGE_FILES is then OFF.
set(RASTIX_IMAGE_FILE_SOURCES
    core/image_read.cpp
    core/image_write.cpp)
if(RASTIX_CORE_ONLY)
  find_package(PNG QUIET)
  find_package(JPEG QUIET)
else()
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
endif()
set(RASTIX_IMAGE_FILE_LIBRARIES "")
if(PNG_FOUND AND JPEG_FOUND)
  set(RASTIX_IMAGE_FILES ON)
  list(APPEND RASTIX_CORE_SOURCES ${RASTIX_IMAGE_FILE_SOURCES})
  set(RASTIX_IMAGE_FILE_LIBRARIES PNG::PNG JPEG::JPEG)
else()
  set(RASTIX_IMAGE_FILES OFF)
  message(STATUS "libpng or libjpeg not found: the core is built without PNG and JPEG files")
endif()

list(TRANSFORM RASTIX_CORE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
list(APPEND RASTIX_CORE_SOURCES ${RASTIX_KERNEL_BUILDS})

# The fuzzing build compiles the same sources with its own flags (fuzz/).
if(NOT RASTIX_FUZZ)
  add_library(rastix_core OBJECT ${RASTIX_CORE_SOURCES})
  target_include_directories(rastix_core PUBLIC ${RASTIX_CORE_INCLUDE_DIRS})
  target_link_libraries(rastix_core PUBLIC ${RASTIX_IMAGE_FILE_LIBRARIES})
endif()

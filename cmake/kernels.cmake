# kernels.cmake -- the sources of the core layer, with every vector kernel
# of core/kernels/ compiled once per instruction set of the architecture.
#
# rastix_core_sources(<var>) sets <var> to the core sources: base/,
# containers/, simd/, core/, and for each kernel source and each target a
# two-line source in the build tree that compiles it for that target (the
# numbers are those of rastix::simd::target; simd/begin_kernels.hpp turns
# the instruction set on).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(RASTIX_SIMD_TARGETS baseline=0 avx2=1)
else()
  set(RASTIX_SIMD_TARGETS baseline=0)
endif()

set(RASTIX_CORE_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/base ${PROJECT_SOURCE_DIR}/containers
    ${PROJECT_SOURCE_DIR}/simd ${PROJECT_SOURCE_DIR}/core)

function(rastix_core_sources out)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/base/*.cpp
       ${PROJECT_SOURCE_DIR}/containers/*.cpp ${PROJECT_SOURCE_DIR}/simd/*.cpp
       ${PROJECT_SOURCE_DIR}/core/*.cpp)
  file(GLOB kernels CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/kernels/*.cpp)
  foreach(kernel ${kernels})
    get_filename_component(kernel_name ${kernel} NAME_WE)
    foreach(entry ${RASTIX_SIMD_TARGETS})
      string(REPLACE "=" ";" pair ${entry})
      list(GET pair 0 target_name)
      list(GET pair 1 target_number)
      set(stub ${CMAKE_CURRENT_BINARY_DIR}/kernels/${target_name}/${kernel_name}.cpp)
      file(CONFIGURE OUTPUT ${stub} CONTENT
           "#define RASTIX_SIMD_KERNEL_TARGET ${target_number}\n#include \"${kernel}\"\n")
      list(APPEND sources ${stub})
    endforeach()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

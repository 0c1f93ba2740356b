# bench.cmake -- the benchmarks of bench/ (make bench), one program a
# family, each against the plain algorithm and OpenCV when it is found.  A
# new program is listed in RASTIX_BENCHES.
find_package(benchmark REQUIRED)
find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
set(RASTIX_BENCHES
    bench_chains
    bench_compare
    bench_copy
    bench_image_files
    bench_morphology
    bench_segmentation
    bench_spot
    bench_threads)
foreach(bench_name ${RASTIX_BENCHES})
  add_executable(${bench_name} bench/${bench_name}.cpp)
  target_include_directories(${bench_name} PRIVATE bench tests/core)
  target_link_libraries(${bench_name} PRIVATE rastix_core benchmark::benchmark)
  # Where the benchmarks find the bundled images and write their files.
  target_compile_definitions(${bench_name} PRIVATE RASTIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             RASTIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(OpenCV_FOUND)
    target_compile_definitions(${bench_name} PRIVATE RASTIX_HAVE_OPENCV=1)
    target_include_directories(${bench_name} PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(${bench_name} PRIVATE ${OpenCV_LIBS})
  endif()
endforeach()
# The page benchmark's Tesseract contender (bench/tess_lines.cpp, run by
# make bench-pages), when Tesseract and Leptonica are there.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TESSERACT QUIET IMPORTED_TARGET tesseract lept)
endif()
if(TESSERACT_FOUND)
  add_executable(tess_lines bench/tess_lines.cpp)
  target_link_libraries(tess_lines PRIVATE PkgConfig::TESSERACT)
else()
  message(STATUS "Tesseract or Leptonica not found: the page benchmark runs page_lines alone")
endif()
# The thread benchmark races the pool against OpenMP.
find_package(OpenMP QUIET COMPONENTS CXX)
if(OpenMP_CXX_FOUND)
  target_link_libraries(bench_threads PRIVATE OpenMP::OpenMP_CXX)
endif()

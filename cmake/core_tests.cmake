# core_tests.cmake -- the GoogleTest suites of tests/core, one program a
# subsystem, and the digest of every core function's results.  A new suite
# is listed in RASTIX_CORE_TESTS.
find_package(Threads REQUIRED)
if(RASTIX_CORE_ONLY)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

set(RASTIX_CORE_TESTS
    test_alloc_sweep
    test_chains
    test_compare
    test_containers
    test_lines
    test_convert
    test_hooks
    test_morphology
    test_segmentation
    test_spot
    test_sweeps
    test_targets
    test_threads
    test_threshold)
if(RASTIX_IMAGE_FILES)
  list(APPEND RASTIX_CORE_TESTS test_image_files)
endif()
foreach(test_name ${RASTIX_CORE_TESTS})
  add_executable(${test_name} tests/core/${test_name}.cpp)
  target_include_directories(${test_name} PRIVATE tests/core)
  target_link_libraries(${test_name} PRIVATE rastix_core GTest::gtest GTest::gtest_main
                        Threads::Threads)
  add_test(NAME core.${test_name} COMMAND ${RASTIX_TEST_EMULATOR} $<TARGET_FILE:${test_name}>
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()
# qemu's user mode, the emulator of the cross and old-processor runs, fails
# its own assertions when a process with running threads forks.
if(RASTIX_TEST_EMULATOR)
  set_tests_properties(core.test_threads PROPERTIES ENVIRONMENT
                       "GTEST_FILTER=-ThreadPool.ForkedChildHasAWorkingPool")
endif()

# The digest of every core function's results: the same lines on every
# processor, architecture and vector target; also run with each lower
# target of the architecture forced (and the choice of RASTIX_SIMD checked,
# for a name the table lacks too).
add_executable(core_digest tests/core/digest.cpp)
target_link_libraries(core_digest PRIVATE rastix_core)
add_test(NAME core.digest COMMAND ${RASTIX_TEST_EMULATOR} $<TARGET_FILE:core_digest>
         ${CMAKE_SOURCE_DIR}/tests/core/digest.expected)
set(lower_targets ${RASTIX_SIMD_TARGETS})
list(REMOVE_AT lower_targets -1)
foreach(target_name ${lower_targets} unknown)
  add_test(NAME core.test_targets.${target_name} COMMAND ${RASTIX_TEST_EMULATOR}
           $<TARGET_FILE:test_targets>)
  set_tests_properties(core.test_targets.${target_name} PROPERTIES ENVIRONMENT
                       RASTIX_SIMD=${target_name})
  if(target_name STREQUAL "unknown")
    continue()
  endif()
  add_test(NAME core.digest.${target_name} COMMAND ${RASTIX_TEST_EMULATOR}
           $<TARGET_FILE:core_digest> ${CMAKE_SOURCE_DIR}/tests/core/digest.expected)
  set_tests_properties(core.digest.${target_name} PROPERTIES ENVIRONMENT
                       RASTIX_SIMD=${target_name})
endforeach()


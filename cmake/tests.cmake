# tests.cmake -- the tests beyond the core's: the built-ins in the real
# interpreter (tests/yorick, one script a ctest: a new script is listed in
# RASTIX_YORICK_TESTS), the C library and the plugin's exports, the staged
# install, and the check that every source of the tree is listed.
if(RASTIX_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE RASTIX_LIBASAN OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                  OUTPUT_VARIABLE RASTIX_LIBUBSAN OUTPUT_STRIP_TRAILING_WHITESPACE)
  # libjpeg-turbo keeps thread-local data.  Loaded by dlopen (with the
  # plugin, or with yorick-z's JPEG functions) that block is dynamic TLS,
  # on which LeakSanitizer's exit scan of this toolchain crashes (it reads
  # a bogus DTLS range); preloaded, the block is static TLS and the scan
  # runs.  (The core test programs link it from the start.)
  get_target_property(RASTIX_LIBJPEG JPEG::JPEG IMPORTED_LOCATION)
  set(RASTIX_YORICK_ENV
      "LD_PRELOAD=${RASTIX_LIBASAN}:${RASTIX_LIBUBSAN}:${RASTIX_LIBJPEG}"
      "ASAN_OPTIONS=detect_leaks=1:handle_segv=1:abort_on_error=0:exitcode=3"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
# The tests compare img_get_version with the project's version.
list(APPEND RASTIX_YORICK_ENV "RASTIX_VERSION=${PROJECT_VERSION}")

set(RASTIX_YORICK_TESTS
    test_batch
    test_chains
    test_channels
    test_compare
    test_convert
    test_docs
    test_faults
    test_frame
    test_fuzz
    test_image_files
    test_limits
    test_lines
    test_morphology
    test_nonfinite
    test_page
    test_page_jpeg
    test_page_score
    test_readme
    test_segmentation
    test_spot
    test_threads
    test_threshold
    test_uninit)
foreach(test_name ${RASTIX_YORICK_TESTS})
  set(test_script ${CMAKE_SOURCE_DIR}/tests/yorick/${test_name}.i)
  add_test(NAME yorick.${test_name}
           COMMAND ${YORICK} -batch ${CMAKE_SOURCE_DIR}/tests/yorick/run.i
                   $<TARGET_FILE_DIR:rastix> ${CMAKE_SOURCE_DIR} ${test_script}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})  # files a test writes stay in the build
  set_tests_properties(yorick.${test_name} PROPERTIES ENVIRONMENT "${RASTIX_YORICK_ENV}")
endforeach()

# What the C library and the plugin export, and a C99 program built
# against the library with the flags of the build tree's rastix.pc.
add_test(NAME library.exported_symbols
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/library/exported_symbols.sh
                 $<TARGET_FILE:rastix_library> ${CMAKE_SOURCE_DIR}/base/rastix.h)
add_test(NAME library.plugin_symbols
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/library/exported_symbols.sh
                 $<TARGET_FILE:rastix> ${CMAKE_SOURCE_DIR}/base/rastix.h
                 ${CMAKE_SOURCE_DIR}/builtins/builtins.list)
add_test(NAME library.c_program
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/library/run_c_program.sh ${CMAKE_C_COMPILER})
set(RASTIX_C_PROGRAM_ENV "PKG_CONFIG_PATH=${CMAKE_BINARY_DIR}/uninstalled"
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:rastix_library>")
if(RASTIX_SANITIZE)
  list(APPEND RASTIX_C_PROGRAM_ENV "RASTIX_SANITIZER_PRELOAD=${RASTIX_LIBASAN}:${RASTIX_LIBUBSAN}"
       "ASAN_OPTIONS=detect_leaks=1")
endif()
set_tests_properties(library.c_program PROPERTIES ENVIRONMENT "${RASTIX_C_PROGRAM_ENV}")

add_test(NAME install.layout
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install_check.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
                 ${Y_HOME} ${Y_SITE})
if(RASTIX_SANITIZE)
  # Only the interpreter gets the sanitizer runtime, not cmake or the shell.
  set_tests_properties(install.layout PROPERTIES ENVIRONMENT
                       "RASTIX_SANITIZER_PRELOAD=${RASTIX_LIBASAN}:${RASTIX_LIBUBSAN}")
endif()

# From a fresh clone of HEAD with nothing built (a plain build of its own,
# so not repeated in the sanitizer build).
if(NOT RASTIX_SANITIZE)
  add_test(NAME install.fresh_clone
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install_fresh_clone.sh ${CMAKE_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/install-fresh-clone ${Y_HOME})
  set_tests_properties(install.fresh_clone PROPERTIES SKIP_RETURN_CODE 77)
endif()

# What the dependency step prints, with stand-ins for apt-get.
add_test(NAME tools.ensure_deps
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/ensure_deps_check.sh ${CMAKE_SOURCE_DIR})

# The lists of sources above and in the other files of cmake/ name every
# file of its kind in the tree.
add_test(NAME build.sources_listed COMMAND sh ${CMAKE_SOURCE_DIR}/tests/sources_listed.sh
                                           ${CMAKE_SOURCE_DIR})

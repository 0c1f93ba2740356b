# install.cmake -- laid out as Yorick expects a plugin: the shared object
# beside Yorick's own plugins, the include files on its path, an autoload
# file in i-start, and the record of what was installed.
#
# RASTIX_INCLUDE_FILES lists every installed include file, image.i first:
# append new ones here.  The autoload file names the built-ins (of
# builtins/builtins.list, declared by image.i) and the interpreted
# functions each file defines (`func NAME`, except names starting with
# "_"), and loads them from the installed file by its full path, so that a
# user's own file of the same name, found first on Yorick's path, can never
# stand in for it.
set(RASTIX_INCLUDE_FILES image.i image_files.i page.i batch.i)
set(RASTIX_INCLUDE_DIR "${Y_SITE}/i")
set(RASTIX_AUTOLOAD_FILE "${Y_HOME}/i-start/70rastix.i")
set(RASTIX_PLUGIN_FILE "${Y_HOME}/lib/rastix.so")
set(RASTIX_TYPES_FILE "${Y_HOME}/lib/rastix_types.i")
set(RASTIX_MPY_FIX_FILE "${Y_HOME}/lib/rastix-mpy-fix.so")
# The batch runner's command line: its Yorick side beside the include
# files (found by `yorick -batch rastix-batch.i`), the script beside
# Yorick's own programs (it finds the mpy fix in ../lib from there), and a
# relative link to it in the bin folder of CMake's prefix, which is on
# PATH.
set(RASTIX_BATCH_SCRIPT "${Y_HOME}/bin/rastix-batch")
set(RASTIX_BATCH_LINK "${CMAKE_INSTALL_FULL_BINDIR}/rastix-batch")
# The record of an install, beside the plugin: `make uninstall` reads it,
# so it needs neither the build folder nor CMake's install_manifest.txt.
set(RASTIX_MANIFEST_FILE "${Y_HOME}/lib/rastix-files.txt")

# The record goes first and the autoload file last: an install stopped
# half way leaves a record that `make uninstall` removes everything by, and
# no autoload file naming what is not there.  (The record lists files an
# interrupted install may not have copied yet; the uninstall skips those.)
get_filename_component(manifest_dir ${RASTIX_MANIFEST_FILE} DIRECTORY)
install(FILES ${CMAKE_BINARY_DIR}/rastix-files.txt DESTINATION "${manifest_dir}")
install(TARGETS rastix LIBRARY DESTINATION "${Y_HOME}/lib")
install(FILES ${CMAKE_BINARY_DIR}/rastix_types.i DESTINATION "${Y_HOME}/lib")
install(FILES ${RASTIX_INCLUDE_FILES} DESTINATION "${RASTIX_INCLUDE_DIR}")
install(FILES tools/rastix-batch.i DESTINATION "${RASTIX_INCLUDE_DIR}")
install(PROGRAMS tools/rastix-batch DESTINATION "${Y_HOME}/bin")
install(TARGETS rastix_mpy_recv_fix LIBRARY DESTINATION "${Y_HOME}/lib")
set(RASTIX_BATCH_LINK_LINE "")
if(NOT RASTIX_BATCH_LINK STREQUAL RASTIX_BATCH_SCRIPT)
  file(RELATIVE_PATH link_target "${CMAKE_INSTALL_FULL_BINDIR}" "${RASTIX_BATCH_SCRIPT}")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin-link)
  file(CREATE_LINK "${link_target}" ${CMAKE_BINARY_DIR}/bin-link/rastix-batch SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/bin-link/rastix-batch DESTINATION "${CMAKE_INSTALL_FULL_BINDIR}")
  set(RASTIX_BATCH_LINK_LINE "\n${RASTIX_BATCH_LINK}")
endif()

set(autoload_lines)
set(installed_files)
foreach(include_file ${RASTIX_INCLUDE_FILES})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${include_file})
  file(STRINGS ${include_file} names REGEX "^func [A-Za-z][A-Za-z_0-9]*")
  list(TRANSFORM names REPLACE "^func ([A-Za-z_0-9]+).*" "\\1")
  if(include_file STREQUAL "image.i")
    list(PREPEND names ${RASTIX_BUILTINS})
  endif()
  list(JOIN names ", " names)
  get_filename_component(installed ${include_file} NAME)
  set(installed "${RASTIX_INCLUDE_DIR}/${installed}")
  if(names)
    list(APPEND autoload_lines "autoload, \"${installed}\", ${names}")
  endif()
  # The pixel type codes (plugin.cmake): img_convert(img, IMG_UINT8) needs
  # IMG_UINT8 before the call loads image.i.
  if(include_file STREQUAL "image.i")
    list(APPEND autoload_lines ${RASTIX_PIXEL_TYPES})
  endif()
  list(APPEND installed_files ${installed})
endforeach()
# Every line is a statement: the template ends the last one.
list(JOIN autoload_lines ";\n" RASTIX_AUTOLOAD_LINES)
list(JOIN installed_files "\n" RASTIX_INSTALLED_INCLUDE_LINES)
configure_file(tools/autoload.i.in ${CMAKE_BINARY_DIR}/70rastix.i @ONLY)
configure_file(tools/rastix-files.txt.in ${CMAKE_BINARY_DIR}/rastix-files.txt @ONLY)
get_filename_component(autoload_dir ${RASTIX_AUTOLOAD_FILE} DIRECTORY)
install(FILES ${CMAKE_BINARY_DIR}/70rastix.i DESTINATION "${autoload_dir}")

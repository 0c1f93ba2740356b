# library.cmake -- the core layer alone, for compiled programs:
# librastix.so.N, built from the same objects as the plugin, with the
# public header and a pkg-config file.  The sources build with hidden
# visibility, so the library exports exactly the functions rastix.h
# declares with RASTIX_API.  N, the soname's number, changes with every
# incompatible change of rastix.h.
include(GNUInstallDirs)
set(RASTIX_SOVERSION 0)
add_library(rastix_library SHARED)
target_link_libraries(rastix_library PRIVATE rastix_core)
target_link_options(rastix_library PRIVATE LINKER:--no-undefined)
set_target_properties(rastix_library PROPERTIES OUTPUT_NAME rastix
                      VERSION ${PROJECT_VERSION} SOVERSION ${RASTIX_SOVERSION})
# One rastix.pc for the installed library, one for this build tree.
set(RASTIX_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
set(RASTIX_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
configure_file(base/rastix.pc.in ${CMAKE_BINARY_DIR}/rastix.pc @ONLY)
set(RASTIX_PC_LIBDIR "${CMAKE_BINARY_DIR}")
set(RASTIX_PC_INCLUDEDIR "${CMAKE_SOURCE_DIR}/base")
configure_file(base/rastix.pc.in ${CMAKE_BINARY_DIR}/uninstalled/rastix.pc @ONLY)

# Installed where compilers and pkg-config look, under CMake's prefix: a
# component of its own, outside Yorick's folders and the install record.
#   cmake --install BUILD --component library
install(TARGETS rastix_library LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT library EXCLUDE_FROM_ALL)
install(FILES base/rastix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT library EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/rastix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT library EXCLUDE_FROM_ALL)

# plugin.cmake -- Yorick's folders, and the plugin rastix.so: the built-ins
# of builtins/ over the core layer.  A new source of builtins/ is listed in
# RASTIX_BUILTIN_SOURCES; a new built-in's name is appended to
# builtins/builtins.list.
find_program(YORICK yorick REQUIRED)
execute_process(COMMAND ${YORICK} -batch ${CMAKE_SOURCE_DIR}/tools/yorick-config.i home
                OUTPUT_VARIABLE Y_HOME OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${YORICK} -batch ${CMAKE_SOURCE_DIR}/tools/yorick-config.i site
                OUTPUT_VARIABLE Y_SITE OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "(.)/+$" "\\1" Y_HOME "${Y_HOME}")
string(REGEX REPLACE "(.)/+$" "\\1" Y_SITE "${Y_SITE}")
if(NOT EXISTS "${Y_HOME}/include/yapi.h")
  message(FATAL_ERROR "yapi.h not found under Y_HOME=${Y_HOME}: install yorick-dev")
endif()
message(STATUS "Yorick: Y_HOME=${Y_HOME} Y_SITE=${Y_SITE}")

# builtins/builtins.list names the built-ins once, in registration order;
# the registration table (here) and the autoload file (install.cmake) are
# made from it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS builtins/builtins.list)
file(STRINGS builtins/builtins.list RASTIX_BUILTINS REGEX "^[A-Za-z_][A-Za-z_0-9]*$")
list(TRANSFORM RASTIX_BUILTINS REPLACE "^(.+)$" "RASTIX_BUILTIN(\\1)" OUTPUT_VARIABLE rows)
list(JOIN rows "\n" RASTIX_BUILTIN_ROWS)
configure_file(builtins/builtin_table.inc.in ${RASTIX_GENERATED}/builtin_table.inc @ONLY)

set(RASTIX_BUILTIN_SOURCES
    builtins/chains.cpp
    builtins/channels.cpp
    builtins/compare.cpp
    builtins/convert.cpp
    builtins/handles.cpp
    builtins/image.cpp
    builtins/image_files.cpp
    builtins/inspect.cpp
    builtins/lines.cpp
    builtins/morphology.cpp
    builtins/plugin.cpp
    builtins/segmentation.cpp
    builtins/spot.cpp
    builtins/threads.cpp
    builtins/threshold.cpp)
add_library(rastix MODULE ${RASTIX_BUILTIN_SOURCES})
target_include_directories(rastix PRIVATE builtins ${RASTIX_GENERATED} "${Y_HOME}/include")
# The version is the project's: img_get_version reports it.
target_compile_definitions(rastix PRIVATE RASTIX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                           RASTIX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
                           RASTIX_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_link_libraries(rastix PRIVATE rastix_core)
set_target_properties(rastix PROPERTIES PREFIX "" SUFFIX ".so")

# The pixel type codes of rastix.h for image.i, in rastix_types.i beside
# the plugin (image.i reads them from where plug_in found rastix.so).
include(cmake/pixel_types.cmake)
rastix_pixel_type_constants(RASTIX_PIXEL_TYPES)
list(JOIN RASTIX_PIXEL_TYPES ";\n" RASTIX_PIXEL_TYPE_LINES)
configure_file(tools/rastix_types.i.in ${CMAKE_BINARY_DIR}/rastix_types.i @ONLY)

# Preloaded into mpy by rastix-batch: see tools/mpy-recv-fix.c.
add_library(rastix_mpy_recv_fix MODULE tools/mpy-recv-fix.c)
set_target_properties(rastix_mpy_recv_fix PROPERTIES PREFIX "" OUTPUT_NAME "rastix-mpy-fix"
                      SUFFIX ".so")
target_link_libraries(rastix_mpy_recv_fix PRIVATE ${CMAKE_DL_LIBS})

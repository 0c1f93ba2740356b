# packaging.cmake -- the checks of the Debian packages (debian/, built by
# .ci/packages): they take their version from the project's, and their
# copyright file covers every sample image.
add_test(NAME package.debian
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/debian_check.sh ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR})

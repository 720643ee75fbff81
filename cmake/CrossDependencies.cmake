# The cross build takes its header-only and source-only dependencies from the build
# machine's Debian packages (libcli11-dev, googletest), since Debian ships them for mingw
# only as sources and headers.
set(ZLB_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(ZLB_CLI11_HEADERS /usr/include/CLI CACHE PATH "CLI11 headers")

# Copied, so that the host's other headers never shadow mingw's.
file(COPY ${ZLB_CLI11_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/cli11)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${CMAKE_BINARY_DIR}/cli11)

if(ZLB_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZLB_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL) # defines GTest::*
endif()

# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, which
# GoogleTest needs); the programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZLB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZLB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZLB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZLB_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZLB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that need no DLL beside them.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ZLB_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZLB_WINE})

# GCC 12 warns falsely about overlapping copies inside <string> when it inlines deeply
# (a known false positive of that version), which -Werror would turn into a failure.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

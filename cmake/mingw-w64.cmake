# Cross build for Windows x86-64 with the MinGW-w64 compilers (the POSIX-threads
# variant, so that std::thread works): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake.
# Libraries and headers come from the MinGW tree only; programs are linked statically,
# so ruvo.exe needs no DLL beyond the ones Windows itself has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RUVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RUVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RUVO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RUVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained program: the C and C++ runtimes and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# Run the tests' programs (if any are built) under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

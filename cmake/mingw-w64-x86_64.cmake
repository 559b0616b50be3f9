# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads, for std::thread).
# ZORVANE_WIN64_PREFIX is where scripts/build-windows installed the cross-built libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZORVANE_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZORVANE_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT ZORVANE_WIN64_PREFIX AND DEFINED ENV{ZORVANE_WIN64_PREFIX})
    set(ZORVANE_WIN64_PREFIX $ENV{ZORVANE_WIN64_PREFIX})
endif()
set(ZORVANE_WIN64_PREFIX "${ZORVANE_WIN64_PREFIX}" CACHE PATH "Cross-built libraries for Windows")

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVANE_MINGW_TRIPLE} ${ZORVANE_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# try_compile reads this file again in the same process: it must see the prefix too, or it would
# point pkg-config at nothing.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORVANE_WIN64_PREFIX)
# ZORVANE_WIN64_QT_PREFIX: the Qt of scripts/build-windows-qt, for the window program. The lines
# naming ZORVANE_WIN64_QT_PREFIX stay out of the library cache key: the libraries never use it.
set(ZORVANE_WIN64_QT_PREFIX "${ZORVANE_WIN64_QT_PREFIX}" CACHE PATH "Cross-built Qt for Windows") # ZORVANE_WIN64_QT_PREFIX
list(APPEND CMAKE_FIND_ROOT_PATH ${ZORVANE_WIN64_QT_PREFIX})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORVANE_WIN64_QT_PREFIX)

# pkg-config must see the cross-built libraries only, never the host's.
if(ZORVANE_WIN64_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${ZORVANE_WIN64_PREFIX}/lib/pkgconfig:${ZORVANE_WIN64_PREFIX}/share/pkgconfig")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

# One self-contained .exe per program: no libstdc++ or winpthread DLLs to carry next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# OpenSSL is cross-built as static libraries: FindOpenSSL then adds the system libraries they need.
set(OPENSSL_USE_STATIC_LIBS TRUE)

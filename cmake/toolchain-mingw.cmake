# Shared part of the mingw-w64 cross toolchains; the per-width files set
# PCSC1C_MINGW_TRIPLE and include this one. The -posix compilers are the
# ones whose C++ library has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${PCSC1C_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PCSC1C_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PCSC1C_MINGW_TRIPLE}-windres)
set(PCSC1C_WIDL ${PCSC1C_MINGW_TRIPLE}-widl CACHE FILEPATH "IDL compiler")

set(CMAKE_FIND_ROOT_PATH /usr/${PCSC1C_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

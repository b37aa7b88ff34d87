# mingw-common.cmake -- the Windows cross toolchain shared by the mingw-w64 toolchain files
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ROCKBLAST_MINGW_TRIPLE})

# The posix thread model gives the C++ library its std::thread and std::mutex; the runtime is
# linked statically so that the program needs no DLL that Windows does not ship.
set(CMAKE_C_COMPILER ${ROCKBLAST_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROCKBLAST_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ROCKBLAST_MINGW_TRIPLE}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release program carries no symbol table: the file players download is less than half the size.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

set(CMAKE_FIND_ROOT_PATH /usr/${ROCKBLAST_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# mingw-i686.cmake -- cross toolchain for rockblast.exe, the native 32-bit Windows program
set(ROCKBLAST_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

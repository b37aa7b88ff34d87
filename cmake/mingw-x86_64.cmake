# mingw-x86_64.cmake -- cross toolchain for a 64-bit rockblast.exe, for hosts that run no 32-bit code
set(ROCKBLAST_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

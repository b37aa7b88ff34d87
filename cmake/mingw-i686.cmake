# mingw-i686.cmake -- cross toolchain for rockblast.exe, the native 32-bit Windows program
set(ROCKBLAST_MINGW_TRIPLE i686-w64-mingw32)
# The game's arithmetic rounds every real number to double or float exactly as every other build
# does. The 32-bit compiler would otherwise compute on the x87 unit in 80-bit registers, and a
# product kept or spilled at that precision can round differently in its last bit: the game
# would drift from the one every other build plays. SSE2 computes in true double and float.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

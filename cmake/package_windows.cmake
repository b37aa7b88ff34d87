# package_windows.cmake -- the release archive of the Windows program: `cpack -G ZIP` in the
# Windows build makes rockblast-<version>-windows.zip with rockblast.exe and README.txt
install(TARGETS rockblast RUNTIME DESTINATION .)

# The player's notes, with Windows line ends so that every Notepad shows them as lines.
configure_file(${CMAKE_CURRENT_LIST_DIR}/../app/win32/README.txt.in
    ${CMAKE_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rockblast)
# Unpacked, the archive gives one folder of the same name holding both files. The 64-bit build
# (for test machines without 32-bit code) is never shipped; its archive says what it holds.
set(CPACK_PACKAGE_FILE_NAME rockblast-${PROJECT_VERSION}-windows)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(APPEND CPACK_PACKAGE_FILE_NAME -x64)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

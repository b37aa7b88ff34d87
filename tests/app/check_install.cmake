# check_install.cmake -- installs the build into a scratch prefix and checks where the program, its
# desktop entry, icons, manual page and documents land. Run with -DBUILD_DIR=... -DPREFIX=...
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(program ${PREFIX}/games/rockblast)
set(entry ${PREFIX}/share/applications/rockblast.desktop)
set(expected ${program} ${entry} ${PREFIX}/share/icons/hicolor/scalable/apps/rockblast.svg
    ${PREFIX}/share/man/man6/rockblast.6.gz ${PREFIX}/share/doc/rockblast/copyright
    ${PREFIX}/share/doc/rockblast/changelog.gz
    ${PREFIX}/share/metainfo/invalid.rockblast.rockblast.metainfo.xml)
foreach(path ${expected})
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND test -x ${program} RESULT_VARIABLE notExecutable)
if(notExecutable)
    message(FATAL_ERROR "not executable: ${program}")
endif()

# The entry starts the installed program by name and names the icon by its file name.
file(STRINGS ${entry} lines)
foreach(line "[Desktop Entry]" "Type=Application" "Exec=rockblast" "Icon=rockblast")
    if(NOT line IN_LIST lines)
        message(FATAL_ERROR "desktop entry lacks \"${line}\"")
    endif()
endforeach()

# Every icon is a PNG of the size its folder names: width and height stand in the PNG header.
foreach(size 16 32 48 64 128 256)
    set(icon ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/rockblast.png)
    if(NOT EXISTS ${icon})
        message(FATAL_ERROR "not installed: ${icon}")
    endif()
    file(READ ${icon} header LIMIT 24 HEX)
    string(SUBSTRING ${header} 32 16 dimensions)
    math(EXPR expectedDimensions "(${size} << 32) | ${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${expectedDimensions}" 2 -1 digits)
    string(LENGTH "${digits}" length)
    math(EXPR padding "16 - ${length}")
    string(REPEAT "0" ${padding} zeros)
    if(NOT dimensions STREQUAL "${zeros}${digits}")
        message(FATAL_ERROR "${icon} is not ${size} x ${size}: ${header}")
    endif()
endforeach()

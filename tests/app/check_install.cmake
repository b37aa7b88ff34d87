# check_install.cmake -- installs the build into a scratch prefix and checks where the program,
# its desktop entry and its icon land. Run with -DBUILD_DIR=... -DPREFIX=...
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(program ${PREFIX}/bin/rockblast)
set(entry ${PREFIX}/share/applications/rockblast.desktop)
set(icon ${PREFIX}/share/icons/hicolor/32x32/apps/rockblast.png)
foreach(path ${program} ${entry} ${icon})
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
foreach(expected "[Desktop Entry]" "Type=Application" "Exec=rockblast" "Icon=rockblast")
    if(NOT expected IN_LIST lines)
        message(FATAL_ERROR "desktop entry lacks \"${expected}\"")
    endif()
endforeach()

# A 32 x 32 palette image of at most 16 colours: the PNG header and palette sizes say so.
file(READ ${icon} header LIMIT 26 HEX)
string(SUBSTRING ${header} 32 16 size)
string(SUBSTRING ${header} 50 2 colourType)
if(NOT size STREQUAL "0000002000000020" OR NOT colourType STREQUAL "03")
    message(FATAL_ERROR "icon is not a 32 x 32 palette image: ${header}")
endif()
file(READ ${icon} image HEX)
string(FIND ${image} "504c5445" palette) # "PLTE", after its four length bytes
math(EXPR lengthAt "${palette} - 8")
string(SUBSTRING ${image} ${lengthAt} 8 paletteBytes)
math(EXPR colours "0x${paletteBytes} / 3")
if(colours GREATER 16)
    message(FATAL_ERROR "icon has ${colours} colours")
endif()

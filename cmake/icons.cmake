# icons.cmake -- the one icon picture, app/icons/rockblast.svg, rendered at build time into each
# size and format a build needs: PNG files by librsvg's rsvg-convert, the Windows icon by icotool
find_program(ROCKBLAST_RSVG_CONVERT rsvg-convert REQUIRED)
set(ROCKBLAST_ICON_PICTURE ${PROJECT_SOURCE_DIR}/app/icons/rockblast.svg)

# rockblast_icon_png(<variable> <size>): adds the rule that renders the picture as a size x size
# PNG file and stores the file's path in <variable>.
function(rockblast_icon_png variable size)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/rockblast.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
        COMMAND ${ROCKBLAST_RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
                ${ROCKBLAST_ICON_PICTURE}
        DEPENDS ${ROCKBLAST_ICON_PICTURE}
        COMMENT "Rendering the icon at ${size} x ${size}"
        VERBATIM)
    set(${variable} ${png} PARENT_SCOPE)
endfunction()

# make_icon.cmake -- writes the resource script of the program icon from its picture in text
# Run as cmake -DPICTURE=icon.txt -DOUTPUT=rockblast.rc -P make_icon.cmake. The icon is one
# 32 x 32 image of 4 bits a pixel (16 colours) in icon group 101, written as raw resources so
# that no binary file needs to be kept or made by another tool.
cmake_minimum_required(VERSION 3.25)

set(size 32)
# The 16 standard colours as blue, green, red, in palette order.
set(palette
    0 0 0     0 0 128   0 128 0   0 128 128   128 0 0   128 0 128   128 128 0   192 192 192
    128 128 128   0 0 255   0 255 0   0 255 255   255 0 0   255 0 255   255 255 0   255 255 255)

file(STRINGS ${PICTURE} lines)
set(rows)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^#")
        list(APPEND rows "${line}")
    endif()
endforeach()
list(LENGTH rows rowCount)
if(NOT rowCount EQUAL size)
    message(FATAL_ERROR "${PICTURE}: ${rowCount} rows, not ${size}")
endif()

set(bytes)
macro(add_word value)
    math(EXPR low "(${value}) & 255")
    math(EXPR high "((${value}) >> 8) & 255")
    list(APPEND bytes ${low} ${high})
endmacro()
macro(add_dword value)
    add_word("(${value}) & 65535")
    add_word("((${value}) >> 16) & 65535")
endmacro()

# The image: its header (twice the height, for the colour and the mask bitmaps), the palette.
add_dword(40)
add_dword(${size})
add_dword(${size}*2)
add_word(1)
add_word(4)
add_dword(0)
add_dword(${size}*${size}/2+${size}*${size}/8)
foreach(unused RANGE 1 4)
    add_dword(0)
endforeach()
set(index 0)
foreach(channel IN LISTS palette)
    list(APPEND bytes ${channel})
    math(EXPR index "${index} + 1")
    if(index EQUAL 3)
        list(APPEND bytes 0)
        set(index 0)
    endif()
endforeach()

# Both bitmaps run from the bottom row up; two pixels a byte, the left one in the high half.
set(mask)
math(EXPR last "${size} - 1")
foreach(row RANGE ${last} 0 -1)
    list(GET rows ${row} text)
    string(LENGTH "${text}" width)
    if(NOT width EQUAL size)
        message(FATAL_ERROR "${PICTURE}: row ${row} has ${width} pixels, not ${size}")
    endif()
    set(maskByte 0)
    foreach(column RANGE 0 ${last})
        string(SUBSTRING "${text}" ${column} 1 pixel)
        if(pixel STREQUAL ".")
            set(colour 0)
            set(transparent 1)
        elseif(pixel MATCHES "^[0-9a-f]$")
            math(EXPR colour "0x${pixel}")
            set(transparent 0)
        else()
            message(FATAL_ERROR "${PICTURE}: row ${row} has the pixel '${pixel}'")
        endif()
        math(EXPR half "${column} % 2")
        if(half EQUAL 0)
            set(high ${colour})
        else()
            math(EXPR pair "${high} * 16 + ${colour}")
            list(APPEND bytes ${pair})
        endif()
        math(EXPR maskByte "${maskByte} * 2 + ${transparent}")
        math(EXPR bit "${column} % 8")
        if(bit EQUAL 7)
            list(APPEND mask ${maskByte})
            set(maskByte 0)
        endif()
    endforeach()
endforeach()
list(APPEND bytes ${mask})
list(LENGTH bytes imageBytes)

# windres takes raw data as 16-bit little-endian numbers; the image has an even length.
function(words_of out)
    set(text "")
    set(count 0)
    list(LENGTH ARGN total)
    math(EXPR lastPair "${total} - 2")
    foreach(at RANGE 0 ${lastPair} 2)
        math(EXPR next "${at} + 1")
        list(GET ARGN ${at} low)
        list(GET ARGN ${next} high)
        math(EXPR word "${high} * 256 + ${low}" OUTPUT_FORMAT HEXADECIMAL)
        if(count EQUAL 0)
            string(APPEND text "    ")
        endif()
        string(APPEND text "${word}, ")
        math(EXPR count "${count} + 1")
        if(count EQUAL 12)
            string(APPEND text "\n")
            set(count 0)
        endif()
    endforeach()
    string(REGEX REPLACE ", *\n?$" "\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
words_of(imageWords ${bytes})

# The group: reserved, type 1 (icon), one entry of width, height, colours, reserved, planes,
# bits, the image's size and its resource id 1.
set(bytes)
add_word(0)
add_word(1)
add_word(1)
list(APPEND bytes ${size} ${size} 16 0)
add_word(1)
add_word(4)
add_dword(${imageBytes})
add_word(1)
words_of(groupWords ${bytes})

file(WRITE ${OUTPUT} "// rockblast.rc -- the program icon, made from ${PICTURE} by make_icon.cmake
// Type 3 is an icon image and type 14 an icon group.
1 3
BEGIN
${imageWords}END

101 14
BEGIN
${groupWords}END
")

# check_release_archive.cmake -- the Windows release archive unpacks to one folder holding the
# built 32-bit rockblast.exe, byte for byte, and README.txt on how to play and what it needs.
# Run as cmake -DARCHIVE=rockblast-<version>-windows.zip -DPROGRAM=rockblast.exe
# -DWORK_DIR=dir -P check_release_archive.cmake.
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS ${ARCHIVE})
    message(FATAL_ERROR "no release archive ${ARCHIVE}")
endif()
get_filename_component(name ${ARCHIVE} NAME)
string(REGEX REPLACE "\\.zip$" "" folder "${name}")

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${WORK_DIR})

set(problems "")
file(GLOB_RECURSE unpacked RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
list(SORT unpacked)
set(expected ${folder}/README.txt ${folder}/rockblast.exe)
if(NOT unpacked STREQUAL expected)
    string(APPEND problems "holds [${unpacked}] instead of [${expected}]\n")
endif()

set(program ${WORK_DIR}/${folder}/rockblast.exe)
if(EXISTS ${program})
    file(SHA256 ${program} packed)
    file(SHA256 ${PROGRAM} built)
    if(NOT packed STREQUAL built)
        string(APPEND problems "its rockblast.exe is not the built 32-bit ${PROGRAM}\n")
    endif()
endif()

# The notes read as lines in any Notepad, and tell the question, every key, what is needed and
# how a game goes on the world board.
set(notes ${WORK_DIR}/${folder}/README.txt)
if(EXISTS ${notes})
    # Read as bytes, since a text read drops the carriage returns.
    file(READ ${notes} hex HEX)
    string(REGEX REPLACE "(..)" "\\1;" bytes "${hex}")
    set(previous "")
    foreach(byte IN LISTS bytes)
        if(byte STREQUAL "0a" AND NOT previous STREQUAL "0d")
            string(APPEND problems "README.txt has a line end other than CR LF\n")
            break()
        endif()
        set(previous ${byte})
    endforeach()
    file(READ ${notes} text)
    foreach(needed
            "Would You Like To Run In Fullscreen Mode?" "Left / Right arrows" "Up arrow" "Space"
            "Shift" "pause" "F1" "Esc" "Windows itself and nothing more" "--submit"
            "rockblast.conf")
        string(FIND "${text}" "${needed}" at)
        if(at EQUAL -1)
            string(APPEND problems "README.txt does not mention \"${needed}\"\n")
        endif()
    endforeach()
endif()

if(problems)
    message(FATAL_ERROR "${ARCHIVE}:\n${problems}")
endif()
message(STATUS "${ARCHIVE}: ${folder}/ with the built rockblast.exe and README.txt")

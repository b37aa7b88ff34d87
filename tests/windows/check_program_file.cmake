# check_program_file.cmake -- the shipped rockblast.exe is a 32-bit Windows GUI program that needs
# no DLL beyond those Windows ships, and carries icon group 101: one 32 x 32, 16-colour image.
# Run as cmake -DPROGRAM=rockblast.exe -DWORK_DIR=dir -P check_program_file.cmake.
cmake_minimum_required(VERSION 3.25)

function(run_tool out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE error
                    RESULT_VARIABLE status TIMEOUT 30)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${status}): ${error}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(problems "")

run_tool(headers i686-w64-mingw32-objdump -p ${PROGRAM})
if(NOT headers MATCHES "file format pei-i386")
    string(APPEND problems "not a 32-bit Windows program\n")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+0*2[ \t]")
    string(APPEND problems "not a GUI program (subsystem 2)\n")
endif()

# Only the system's own libraries; the C and C++ runtimes of the compiler are linked in.
set(systemDlls dsound.dll gdi32.dll kernel32.dll msvcrt.dll opengl32.dll user32.dll winhttp.dll
    winmm.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
    string(APPEND problems "no imported DLL found\n")
endif()
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST systemDlls)
        string(APPEND problems "needs ${dll}, which Windows does not ship\n")
    endif()
endforeach()

file(MAKE_DIRECTORY ${WORK_DIR})
run_tool(groups wrestool --list --type=14 ${PROGRAM})
if(NOT groups MATCHES "--type=14 --name=101 ")
    string(APPEND problems "no icon group 101: ${groups}\n")
else()
    run_tool(ignored wrestool --extract --type=14 --name=101 --output=${WORK_DIR}/icon.ico
             ${PROGRAM})
    run_tool(images icotool --list ${WORK_DIR}/icon.ico)
    string(STRIP "${images}" images)
    if(NOT images MATCHES "^--icon --index=1 --width=32 --height=32 --bit-depth=4 --palette-size=16$")
        string(APPEND problems "icon group 101 is not one 32 x 32 16-colour image: ${images}\n")
    endif()
endif()

if(problems)
    message(FATAL_ERROR "${PROGRAM}:\n${problems}")
endif()
message(STATUS "${PROGRAM}: 32-bit GUI program, system DLLs only, icon group 101 32 x 32 x 16")

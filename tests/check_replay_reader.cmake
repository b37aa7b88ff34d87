# check_replay_reader.cmake -- fails when code outside replay/ knows the replay file's magic, that is, reads or writes the format itself
#
# Run as a test (cmake -P) with ROOT, the project's folder. Every game that comes from outside (a
# file opened, a replay fetched from a board, a game posted to a board) goes through the one
# fuzzed reader in replay/; a second reader would start by matching the magic "\x89RKBREP\n".
file(GLOB_RECURSE sources ${ROOT}/sim/* ${ROOT}/render/* ${ROOT}/audio/* ${ROOT}/app/* ${ROOT}/board/*
    ${ROOT}/tools/*.cpp ${ROOT}/tools/*.h)
foreach(source ${sources})
    if(source MATCHES "\\.(h|cpp|js|in)$")
        file(STRINGS ${source} hits REGEX "RKBREP|'R', *'K', *'B', *'R'")
        if(hits)
            message(FATAL_ERROR "${source}: ${hits}")
        endif()
    endif()
endforeach()

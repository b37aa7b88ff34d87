# cross_json.cmake -- nlohmann_json::nlohmann_json for the Windows cross build, from Debian's
# nlohmann-json3-dev
# The library is headers alone and the same for every target, but Debian installs it for the
# build machine in /usr/include, which the toolchain file keeps out of the cross build's searches.
# Nor may the cross compiler search /usr/include whole: the build machine's C headers would stand
# in for Windows'. So the build sees that one folder through a link of its own.
if(TARGET nlohmann_json::nlohmann_json)
    return()
endif()
find_path(ROCKBLAST_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH)
if(NOT ROCKBLAST_JSON_HEADERS)
    message(FATAL_ERROR "nlohmann/json.hpp not found in /usr/include: install nlohmann-json3-dev")
endif()
set(jsonIncludeDir ${CMAKE_BINARY_DIR}/cross-json)
file(MAKE_DIRECTORY ${jsonIncludeDir})
file(CREATE_LINK ${ROCKBLAST_JSON_HEADERS}/nlohmann ${jsonIncludeDir}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${jsonIncludeDir})

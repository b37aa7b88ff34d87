# make_sw.cmake -- run at build time (cmake -P): writes SITE_DIR/sw.js from TEMPLATE, naming the
# site's FILES and a version that is a digest of their contents, so that every change of any
# file makes a new version of the offline copy.
set(digests "")
set(names "")
foreach(file ${FILES})
    file(SHA256 ${SITE_DIR}/${file} digest)
    string(APPEND digests "${file}:${digest}\n")
    if(names)
        string(APPEND names ", ")
    endif()
    string(APPEND names "'${file}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 ROCKBLAST_SITE_VERSION)
set(ROCKBLAST_SITE_FILES ${names})
configure_file(${TEMPLATE} ${SITE_DIR}/sw.js @ONLY)

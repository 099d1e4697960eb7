# The files of media/ compiled into one source, so the sample server needs no files beside it.
file(GLOB _viewer_media ${CMAKE_CURRENT_LIST_DIR}/media/*)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_viewer_media} ${CMAKE_CURRENT_LIST_DIR}/media)
set(_media_source "#include \"sample_viewer_media.h\"\n\n#include <map>\n\nstd::string sampleViewerMedia(const std::string &name) {\n    static const std::map<std::string, std::string> files{\n")
foreach(_file IN LISTS _viewer_media)
    get_filename_component(_name ${_file} NAME)
    file(READ ${_file} _hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" _escaped "${_hex}")
    # Split the literal every 64 bytes, so no line of the generated source gets too long.
    string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){64})" "\\1\"\n\"" _escaped "${_escaped}")
    file(SIZE ${_file} _size)
    string(APPEND _media_source "        {\"${_name}\", std::string(\"${_escaped}\", ${_size})},\n")
endforeach()
string(APPEND _media_source "    };\n    const auto it = files.find(name);\n    return it == files.end() ? std::string() : it->second;\n}\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/sample_viewer_media.cpp.new "${_media_source}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/sample_viewer_media.cpp.new ${CMAKE_CURRENT_BINARY_DIR}/sample_viewer_media.cpp
               COPYONLY)

# The viewer episodes and their files, shared by the server, the screenshot tool and the tests.
add_library(qy_sample_viewers STATIC ${CMAKE_CURRENT_LIST_DIR}/sample_viewers.cpp
            ${CMAKE_CURRENT_BINARY_DIR}/sample_viewer_media.cpp)
target_include_directories(qy_sample_viewers PUBLIC ${CMAKE_CURRENT_LIST_DIR} PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(qy_sample_viewers PUBLIC qy_fake_backend qy_json)
qy_target_warnings(qy_sample_viewers)

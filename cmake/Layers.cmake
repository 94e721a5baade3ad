# add_layer(<name> SOURCES <file>... [USES <layer>...] [LINKS <library>...])
#
# Makes the current folder the static library morvask::<name>. Configuring fails when one of its
# files includes a header of a folder that it does not use, directly or through another layer.
# A layer can use only layers that were added before it, so includes can only point down.
function(add_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;USES;LINKS")
    file(RELATIVE_PATH visible ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB headers CONFIGURE_DEPENDS *.h)

    add_library(morvask_${name} STATIC ${layer_SOURCES} ${headers})
    add_library(morvask::${name} ALIAS morvask_${name})
    target_include_directories(morvask_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(morvask_${name} PUBLIC ${layer_LINKS})

    foreach(used IN LISTS layer_USES)
        get_target_property(folders morvask_${used} VISIBLE_FOLDERS)
        list(APPEND visible ${folders})
        target_link_libraries(morvask_${name} PUBLIC morvask::${used})
    endforeach()
    list(REMOVE_DUPLICATES visible)
    set_target_properties(morvask_${name} PROPERTIES VISIBLE_FOLDERS "${visible}")
    if("platform/ui" IN_LIST visible)
        set_target_properties(morvask_${name} PROPERTIES AUTOMOC ON)
    endif()

    foreach(source IN LISTS layer_SOURCES headers)
        file(STRINGS ${source} includes REGEX "^#include \".*/")
        foreach(include IN LISTS includes)
            string(REGEX REPLACE "^#include \"(.*)/.*" "\\1" folder "${include}")
            if(NOT folder IN_LIST visible)
                message(SEND_ERROR "${source} reaches outside the layers it uses: ${include}")
            endif()
        endforeach()
    endforeach()
endfunction()

# The hub executable: start-up and configuration (hub_app), the compiled-in configuration record,
# and the embedded front end, which CMake builds from ui/ with the store settings of this build.
set(hub_generated ${CMAKE_BINARY_DIR}/generated/app)
configure_file(${CMAKE_CURRENT_LIST_DIR}/config/app.json ${hub_generated}/app.json @ONLY)

add_library(hub_app STATIC ${CMAKE_CURRENT_LIST_DIR}/src/lib.cpp)
hub_target_defaults(hub_app)
framework_add_context(hub_app
    CONFIG ${hub_generated}/app.json
    CAPABILITIES ${CMAKE_CURRENT_LIST_DIR}/config/capabilities
    PERMISSIONS ${CMAKE_CURRENT_LIST_DIR}/config/permissions
    ICON ${CMAKE_CURRENT_LIST_DIR}/config/icons/128x128.png
    FUNCTION orvane_hub::generated::app_context
    OUTPUT ${hub_generated}/app_context.cpp)
target_link_libraries(hub_app PUBLIC hub_shell hub_framework_qt)

# hub_add_executable(<name> [DIST <dir> DEPENDS <files...>] [MAIN <source>]): the hub with an
# embedded front end; MAIN replaces the process entry (test builds).
function(hub_add_executable name)
    cmake_parse_arguments(E "" "DIST;MAIN" "DEPENDS" ${ARGN})
    if(NOT E_MAIN)
        set(E_MAIN ${CMAKE_SOURCE_DIR}/app/src/main.cpp)
    endif()
    add_executable(${name} ${E_MAIN})
    hub_target_defaults(${name})
    framework_add_assets(${name} DIST ${E_DIST} DEPENDS ${E_DEPENDS}
        FUNCTION orvane_hub::generated::front_end OUTPUT ${CMAKE_BINARY_DIR}/generated/${name}/front_end.cpp)
    target_link_libraries(${name} PRIVATE hub_app)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

set(ui_dir ${CMAKE_SOURCE_DIR}/ui)
if(EXISTS ${ui_dir}/package.json)
    file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui_dir}/src/* ${ui_dir}/public/*)
    file(GLOB ui_project CONFIGURE_DEPENDS ${ui_dir}/index.html ${ui_dir}/package.json ${ui_dir}/package-lock.json
        ${ui_dir}/vite.config.* ${ui_dir}/tsconfig*.json)
    set(ui_dist ${CMAKE_BINARY_DIR}/ui-dist)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/ui-dist.stamp
        COMMAND ${CMAKE_COMMAND} -E env HUB_STORE_ORIGIN=${HUB_STORE_ORIGIN}
                HUB_RELEASE_STORAGE_ORIGIN=${HUB_RELEASE_STORAGE_ORIGIN}
                npm --prefix ${ui_dir} run --silent build -- --outDir ${ui_dist} --emptyOutDir
        COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui-dist.stamp
        DEPENDS ${ui_sources} ${ui_project}
        COMMENT "Building the front end" VERBATIM)
    hub_add_executable(orvane-hub DIST ${ui_dist} DEPENDS ${CMAKE_BINARY_DIR}/ui-dist.stamp)
else()
    # No front end yet: the hub embeds an empty table.
    hub_add_executable(orvane-hub)
endif()

# Builds of the hub for the end-to-end tests: a small test page in place of the front end, and the
# start-up failures injected one at a time.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/shell/shell.cmake)
    include(${CMAKE_SOURCE_DIR}/tests/e2e/shell/shell.cmake)
endif()

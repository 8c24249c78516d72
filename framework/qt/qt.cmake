# The Qt side of the framework: window and web view, the embedded-file scheme, the bridge, the
# single-instance service, the opener; and the generator that builds configuration records and
# asset tables from folders at build time.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network WebEngineCore WebEngineWidgets WebChannel)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

add_executable(framework_gen ${CMAKE_CURRENT_LIST_DIR}/../tools/framework_gen.cpp)
hub_target_defaults(framework_gen)
target_link_libraries(framework_gen PRIVATE nlohmann_json::nlohmann_json Qt6::Gui PkgConfig::BROTLIENC)

set(FRAMEWORK_BRIDGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/bridge.js CACHE INTERNAL "")
set(FRAMEWORK_PERMISSIONS_DIR ${CMAKE_CURRENT_LIST_DIR}/../permissions CACHE INTERNAL "")

add_library(hub_framework_qt STATIC
    ${CMAKE_CURRENT_LIST_DIR}/app.cpp
    ${CMAKE_CURRENT_LIST_DIR}/builtin_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/opener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/origin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scheme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/updater_plugin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview_window.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/generated/bridge_script.cpp
)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/bridge_script.cpp
    COMMAND framework_gen text ${CMAKE_CURRENT_LIST_DIR}/bridge.js
            --out ${CMAKE_CURRENT_BINARY_DIR}/generated/bridge_script.cpp --function framework::qt::bridge_script_source
    DEPENDS framework_gen ${CMAKE_CURRENT_LIST_DIR}/bridge.js VERBATIM)
set_target_properties(hub_framework_qt PROPERTIES AUTOMOC ON)
hub_target_defaults(hub_framework_qt)
target_compile_definitions(hub_framework_qt PUBLIC QT_NO_KEYWORDS)
target_link_libraries(hub_framework_qt PUBLIC hub_framework_core hub_framework_updater Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network
    Qt6::WebEngineCore Qt6::WebEngineWidgets Qt6::WebChannel)

# framework_add_context(<target> CONFIG <app.json> CAPABILITIES <dir> PERMISSIONS <dir> ICON <png>
#                       FUNCTION <qualified name> OUTPUT <file.cpp>)
# framework_add_assets(<target> [DIST <dir>] DEPENDS <files> FUNCTION <qualified name> OUTPUT <file.cpp>)
function(framework_add_context target)
    cmake_parse_arguments(C "" "CONFIG;CAPABILITIES;PERMISSIONS;ICON;FUNCTION;OUTPUT" "" ${ARGN})
    file(GLOB inputs CONFIGURE_DEPENDS ${C_CAPABILITIES}/*.json ${C_PERMISSIONS}/*.json ${FRAMEWORK_PERMISSIONS_DIR}/*.json)
    add_custom_command(OUTPUT ${C_OUTPUT}
        COMMAND framework_gen context ${C_CONFIG} ${C_CAPABILITIES} ${C_PERMISSIONS} ${FRAMEWORK_PERMISSIONS_DIR}
                --out ${C_OUTPUT} --function ${C_FUNCTION} --icon ${C_ICON}
        DEPENDS framework_gen ${C_CONFIG} ${C_ICON} ${inputs}
        COMMENT "Generating the configuration record ${C_FUNCTION}" VERBATIM)
    target_sources(${target} PRIVATE ${C_OUTPUT})
endfunction()

function(framework_add_assets target)
    cmake_parse_arguments(A "" "DIST;FUNCTION;OUTPUT;STAMP" "DEPENDS" ${ARGN})
    add_custom_command(OUTPUT ${A_OUTPUT}
        COMMAND framework_gen assets ${A_DIST} --out ${A_OUTPUT} --function ${A_FUNCTION}
                --bridge-script ${FRAMEWORK_BRIDGE_SCRIPT}
        DEPENDS framework_gen ${FRAMEWORK_BRIDGE_SCRIPT} ${A_DEPENDS} ${A_STAMP}
        COMMENT "Embedding the front end as ${A_FUNCTION}" VERBATIM)
    target_sources(${target} PRIVATE ${A_OUTPUT})
endfunction()

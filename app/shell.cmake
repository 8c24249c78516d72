# The command surface of the hub that does not touch Qt: the platform command and the dispatcher
# with its command table. Built in every preset, so that its tests also run under the sanitizers.
add_library(hub_shell STATIC
    ${CMAKE_CURRENT_LIST_DIR}/src/commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/dispatch.cpp
)
hub_target_defaults(hub_shell)
target_link_libraries(hub_shell PUBLIC hub_framework_core hub_platform)
if(TARGET hub_core)
    target_link_libraries(hub_shell PUBLIC hub_core)
endif()

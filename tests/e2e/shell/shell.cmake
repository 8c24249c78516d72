# Builds of the hub for the end-to-end tests of the window: the real start-up, configuration and
# dispatcher with a small test page embedded in place of the front end, and a build whose first
# argument injects one start-up failure or one change to the window (see variants.cpp).
file(GLOB e2e_pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../pages/*)
hub_add_executable(orvane-hub-testpage DIST ${CMAKE_CURRENT_LIST_DIR}/../pages DEPENDS ${e2e_pages})
hub_add_executable(orvane-hub-variants DIST ${CMAKE_CURRENT_LIST_DIR}/../pages DEPENDS ${e2e_pages}
    MAIN ${CMAKE_CURRENT_LIST_DIR}/variants.cpp)

# The floor of the benchmark: a minimal Qt WebEngine window showing the same front end.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets WebEngineCore WebEngineWidgets)
add_executable(minimal-webengine ${CMAKE_CURRENT_LIST_DIR}/minimal_webengine.cpp)
hub_target_defaults(minimal-webengine)
target_link_libraries(minimal-webengine PRIVATE Qt6::Widgets Qt6::WebEngineCore Qt6::WebEngineWidgets)
set_target_properties(minimal-webengine PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The release that the end-to-end test of the hub update installs: only the e2e build needs it.
if(HUB_TOOL_ROOT)
    hub_add_executable(orvane-hub-next DIST ${CMAKE_CURRENT_LIST_DIR}/../pages DEPENDS ${e2e_pages}
        MAIN ${CMAKE_CURRENT_LIST_DIR}/next_release.cpp)
endif()

# The same later release with the real front end, for the customer journey of the hub update.
if(HUB_TOOL_ROOT AND ui_dist)
    hub_add_executable(orvane-hub-next-ui DIST ${ui_dist} DEPENDS ${CMAKE_BINARY_DIR}/ui-dist.stamp
        MAIN ${CMAKE_CURRENT_LIST_DIR}/next_release.cpp)
endif()

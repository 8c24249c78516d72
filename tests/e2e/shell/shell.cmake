# Builds of the hub for the end-to-end tests of the window: the real start-up, configuration and
# dispatcher with a small test page embedded in place of the front end, and a build that injects
# each start-up failure in turn (chosen by its first argument).
file(GLOB e2e_pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../pages/*)
hub_add_executable(orvane-hub-testpage DIST ${CMAKE_CURRENT_LIST_DIR}/../pages DEPENDS ${e2e_pages})
hub_add_executable(orvane-hub-startup-faults DIST ${CMAKE_CURRENT_LIST_DIR}/../pages DEPENDS ${e2e_pages}
    MAIN ${CMAKE_CURRENT_LIST_DIR}/startup_faults.cpp)

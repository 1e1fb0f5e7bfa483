# The update cycle. Build-time settings (cache variables):
#   VELQUIN_UPDATE_ENDPOINT  the release manifest: "https://<host>/latest.json"
#   VELQUIN_UPDATE_PUBKEY    Base64 of the minisign public-key file (152 characters)
# Without both, the shell checks for no updates.
set(VELQUIN_UPDATE_ENDPOINT "" CACHE STRING "Release manifest address (https://<host>/latest.json)")
set(VELQUIN_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public key that signs releases")

set(updates_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(quillow_desktop_updates STATIC
  ${updates_dir}/clock.cpp ${updates_dir}/manifest.cpp ${updates_dir}/minisign.cpp
  ${updates_dir}/relaunch.cpp ${updates_dir}/transport.cpp ${updates_dir}/updater.cpp
  ${updates_dir}/updates.cpp ${updates_dir}/version.cpp)
target_include_directories(quillow_desktop_updates PUBLIC ${PROJECT_SOURCE_DIR}/desktop/src)
target_compile_options(quillow_desktop_updates PRIVATE ${VELQUIN_WARNINGS})
target_link_libraries(quillow_desktop_updates PUBLIC quillow_json quillow_fs quillow_log
                      PkgConfig::CURL PkgConfig::SODIUM OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# The shell's side: the windows, the menu item and the process.
target_sources(velquin PRIVATE ${updates_dir}/shell_cycle.cpp)
target_link_libraries(velquin PRIVATE quillow_desktop_updates)
if(VELQUIN_UPDATE_ENDPOINT OR VELQUIN_UPDATE_PUBKEY)
  if(NOT VELQUIN_UPDATE_ENDPOINT MATCHES "^https://[^/]+/latest\\.json$")
    message(FATAL_ERROR "VELQUIN_UPDATE_ENDPOINT must be https://<host>/latest.json")
  endif()
  string(LENGTH "${VELQUIN_UPDATE_PUBKEY}" pubkey_length)
  if(NOT pubkey_length EQUAL 152 OR NOT VELQUIN_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/=]+$")
    message(FATAL_ERROR "VELQUIN_UPDATE_PUBKEY must be the 152 Base64 characters of a minisign public key")
  endif()
  set_property(SOURCE ${updates_dir}/shell_cycle.cpp APPEND PROPERTY COMPILE_DEFINITIONS
               VELQUIN_UPDATE_ENDPOINT="${VELQUIN_UPDATE_ENDPOINT}"
               VELQUIN_UPDATE_PUBKEY="${VELQUIN_UPDATE_PUBKEY}")
endif()

file(GLOB updates_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/desktop/tests/updates/*.cpp)
if(updates_test_sources)
  add_executable(desktop_updates_tests ${updates_test_sources})
  target_compile_options(desktop_updates_tests PRIVATE ${VELQUIN_WARNINGS})
  target_compile_definitions(desktop_updates_tests PRIVATE
    VELQUIN_UPDATE_FIXTURE="${PROJECT_SOURCE_DIR}/desktop/tests/updates/https_fixture.py")
  target_link_libraries(desktop_updates_tests PRIVATE quillow_desktop_updates quillow_desktop_core
                        quillow_testing GTest::gtest_main)
  gtest_discover_tests(desktop_updates_tests DISCOVERY_TIMEOUT 60)
endif()

# The shell once more, for the update tests only: it takes its release host,
# key and the host's certificate (trusted besides the system's authorities)
# from the environment of the test run. Never part of a release build.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  get_target_property(shell_sources velquin SOURCES)
  add_executable(velquin-update-test ${shell_sources})
  target_compile_definitions(velquin-update-test PRIVATE VELQUIN_UPDATE_TEST_HOOK)
  target_compile_options(velquin-update-test PRIVATE ${VELQUIN_WARNINGS})
  target_link_libraries(velquin-update-test PRIVATE quillow_desktop_core quillow_desktop_updates
                        PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::X11)
  if(XVFB_PROGRAM AND Python3_FOUND)
    add_test(NAME desktop_update_window_test
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/desktop/tests/updates/update_window_test.py
                     --app $<TARGET_FILE:velquin-update-test>
                     --fixture $<TARGET_FILE:desktop-fixture>
                     --host ${PROJECT_SOURCE_DIR}/desktop/tests/updates/https_fixture.py
                     --tray-host $<TARGET_FILE:velquin-test-tray-host>
                     --work ${CMAKE_CURRENT_BINARY_DIR}/update-window-test)
    # It holds the machine's one single-instance socket, like the window test.
    set_tests_properties(desktop_update_window_test PROPERTIES RUN_SERIAL TRUE TIMEOUT 600
                         ENVIRONMENT "${VELQUIN_WINDOW_TEST_ENV}")
  endif()
endif()

quillow_module(NAME claude_app LAYER automation
               DEPS contract json log text runtime desktop_os velquin::macos_ax Threads::Threads
               TEST_DEPS claude_desktop_model)

# The scripted Claude Desktop for tests (server/tests/testing/claude_desktop_model):
# a library of its own, built only for the test programs that link it.
file(GLOB claude_desktop_model_sources CONFIGURE_DEPENDS
     ${VELQUIN_SERVER_DIR}/tests/testing/claude_desktop_model/*.cpp)
if(claude_desktop_model_sources)
  add_library(quillow_claude_desktop_model STATIC EXCLUDE_FROM_ALL ${claude_desktop_model_sources})
  target_include_directories(quillow_claude_desktop_model PUBLIC ${VELQUIN_SERVER_DIR}/tests)
  target_compile_options(quillow_claude_desktop_model PRIVATE ${VELQUIN_WARNINGS})
  target_link_libraries(quillow_claude_desktop_model PUBLIC quillow_claude_app GTest::gtest)
endif()

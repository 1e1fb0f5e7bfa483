# The server's background tasks over the shared state: the session-start
# announcements.
quillow_module(NAME tasks LAYER api
  DEPS app_state changes claude_desktop contract expected http log runtime session_starts
  TEST_DEPS routes serve_testing)

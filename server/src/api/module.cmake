# The HTTP API: the server framework (connections, router, host check,
# extractors, error answers, event stream, embedded web client) and the routes
# built on it. The top layer: it may build on every module below.
quillow_module(NAME api LAYER api
  DEPS fs json log runtime text
       contract hook_input time
       changes
       activity boards comments favorites files json_store layouts requests seen
       session_messages session_starts session_status settings
       claude_code_hooks claude_desktop conversation transcripts
       artifact_history message_search
       chapters artifact_ledger
       claude_app
       Boost::headers Threads::Threads PkgConfig::MAGIC
  TEST_DEPS claude_desktop_model)

include(${CMAKE_CURRENT_LIST_DIR}/web_assets.cmake)

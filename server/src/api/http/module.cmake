# The HTTP core: connections, the router, the host check, extractors, error
# answers, the blocking pools, the event stream and the embedded web client.
# It knows no App and no route: the routes and the server's assembly build on
# it.
quillow_module(NAME http LAYER api
  DEPS changes claude_desktop contract expected json json_store log peer_owner runtime text
       Boost::headers Threads::Threads
  TEST_DEPS routes routes_testing serve_testing)

include(${CMAKE_CURRENT_LIST_DIR}/web_assets.cmake)

# The route handlers, one file per resource, and the route table: read a
# request, call a view or a store through the shared state, write the answer.
quillow_module(NAME routes LAYER api
  DEPS activity app_state boards chapters claude_app claude_desktop contract conversation expected fs
       hook_input http json json_store layouts log message_search payload requests runtime
       tasks time
       Boost::headers PkgConfig::MAGIC
  TEST_DEPS http_testing serve_testing claude_desktop_model)

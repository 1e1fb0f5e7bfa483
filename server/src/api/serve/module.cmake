# The composition root: the server's configuration, the listening socket and
# `serve`, which builds every server object once and serves HTTP on the
# socket. The one module that sees every other; the standalone program and the
# desktop shell reach the server through it alone.
quillow_module(NAME serve LAYER api
  DEPS app_state artifact_history changes claude_app claude_code_hooks claude_desktop files fs http log
       message_search routes runtime tasks text transcripts
  TEST_DEPS desktop_fixture)

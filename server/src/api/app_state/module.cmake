# The server's shared state (api::state::App): every object the server's
# assembly builds once and the routes and tasks read or change, and the
# scope's stores as the routes and the payload open them.
quillow_module(NAME app_state LAYER api
  DEPS contract http
       activity boards changes comments favorites files json_store layouts seen
       session_messages session_starts session_status settings
       artifact_history claude_app claude_code_hooks claude_desktop message_search transcripts)

# The server's shared state (api::state::App): every object the server's
# assembly builds once and the routes and tasks read or change.
quillow_module(NAME app_state LAYER api
  DEPS activity artifact_history boards changes claude_app claude_code_hooks claude_desktop
       comments favorites files json_store layouts message_search seen session_messages
       session_starts session_status settings tasks transcripts)

# The sessions payload: every session of a scope with its status, favorite and
# seen marks, comments, boards and artifacts, as one JSON answer.
quillow_module(NAME payload LAYER api
  DEPS app_state artifact_history artifact_ledger claude_desktop contract expected favorites http json
       seen
  TEST_DEPS serve_testing)

quillow_module(NAME session_starts DEPS hook_input session_status sync)

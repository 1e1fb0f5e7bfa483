quillow_module(NAME session_starts LAYER state DEPS hook_input session_status sync)

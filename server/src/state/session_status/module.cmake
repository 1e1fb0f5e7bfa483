quillow_module(NAME session_status LAYER state DEPS hook_input sync contract)

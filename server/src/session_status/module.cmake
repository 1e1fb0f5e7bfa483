quillow_module(NAME session_status DEPS hook_input sync contract)

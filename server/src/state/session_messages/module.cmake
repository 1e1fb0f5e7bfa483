quillow_module(NAME session_messages LAYER state DEPS expected json_store json contract)

quillow_module(NAME session_messages LAYER state DEPS json_store json contract)

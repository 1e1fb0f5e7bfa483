quillow_module(NAME session_messages DEPS json_store json contract)

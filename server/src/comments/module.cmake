quillow_module(NAME comments DEPS json_store json contract)

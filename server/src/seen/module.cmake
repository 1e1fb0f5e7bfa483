quillow_module(NAME seen DEPS json_store json contract)

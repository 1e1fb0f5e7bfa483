quillow_module(NAME activity DEPS json_store json contract)

quillow_module(NAME comments LAYER state DEPS json_store json contract)

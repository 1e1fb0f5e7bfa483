quillow_module(NAME seen LAYER state DEPS json_store json contract)

quillow_module(NAME activity LAYER state DEPS json_store json contract)

quillow_module(NAME activity LAYER state DEPS expected json_store json contract)

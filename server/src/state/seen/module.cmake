quillow_module(NAME seen LAYER state DEPS expected json_store json contract)

quillow_module(NAME comments LAYER state DEPS expected json_store json contract)

quillow_module(NAME favorites LAYER state DEPS expected json_store contract)

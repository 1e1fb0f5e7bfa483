quillow_module(NAME settings LAYER state DEPS expected json_store contract)

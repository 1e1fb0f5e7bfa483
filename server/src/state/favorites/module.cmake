quillow_module(NAME favorites LAYER state DEPS json_store contract)

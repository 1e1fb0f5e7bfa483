quillow_module(NAME settings LAYER state DEPS json_store json contract)

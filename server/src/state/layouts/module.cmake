quillow_module(NAME layouts LAYER state DEPS expected json_store json contract)

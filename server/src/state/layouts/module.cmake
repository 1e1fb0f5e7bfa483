quillow_module(NAME layouts LAYER state DEPS json_store json contract)

quillow_module(NAME layouts DEPS json_store json contract)

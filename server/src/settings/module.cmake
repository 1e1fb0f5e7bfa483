quillow_module(NAME settings DEPS json_store json contract)

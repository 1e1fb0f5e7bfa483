quillow_module(NAME favorites DEPS json_store json)

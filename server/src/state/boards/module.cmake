quillow_module(NAME boards LAYER state DEPS json_store json contract path_guard)

quillow_module(NAME boards DEPS json_store json contract path_guard)

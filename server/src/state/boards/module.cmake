quillow_module(NAME boards LAYER state DEPS expected json_store json contract path_guard sync fs)

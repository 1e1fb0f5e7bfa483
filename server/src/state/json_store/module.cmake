quillow_module(NAME json_store LAYER state DEPS expected json contract sync path_guard fs)

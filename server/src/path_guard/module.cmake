quillow_module(NAME path_guard)

quillow_module(NAME path_guard LAYER base)

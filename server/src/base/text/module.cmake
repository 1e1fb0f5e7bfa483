quillow_module(NAME text LAYER base)

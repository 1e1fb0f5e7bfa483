quillow_module(NAME expected LAYER base)

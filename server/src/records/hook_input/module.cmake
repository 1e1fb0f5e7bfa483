quillow_module(NAME hook_input LAYER records)

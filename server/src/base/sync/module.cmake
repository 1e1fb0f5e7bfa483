quillow_module(NAME sync LAYER base DEPS log)

quillow_module(NAME sync DEPS log)

quillow_module(NAME time LAYER records DEPS contract)

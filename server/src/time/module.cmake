quillow_module(NAME time DEPS contract)

quillow_module(NAME conversation DEPS json contract path_guard log text)

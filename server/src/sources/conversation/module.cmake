quillow_module(NAME conversation LAYER sources DEPS json contract path_guard log text fs)

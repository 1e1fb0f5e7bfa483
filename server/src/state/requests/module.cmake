quillow_module(NAME requests LAYER state DEPS text)

quillow_module(NAME requests DEPS text)

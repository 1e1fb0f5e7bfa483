quillow_module(NAME requests)

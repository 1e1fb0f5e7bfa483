quillow_module(NAME json)

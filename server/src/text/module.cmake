quillow_module(NAME text)

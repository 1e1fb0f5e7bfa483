quillow_module(NAME changes DEPS runtime)

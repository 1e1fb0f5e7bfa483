quillow_module(NAME changes LAYER live DEPS runtime)

quillow_module(NAME fs LAYER base DEPS expected log text sync PkgConfig::SODIUM)

quillow_module(NAME fs LAYER base DEPS text sync PkgConfig::SODIUM)

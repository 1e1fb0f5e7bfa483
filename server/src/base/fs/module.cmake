quillow_module(NAME fs LAYER base DEPS expected text sync PkgConfig::SODIUM)

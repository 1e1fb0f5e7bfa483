quillow_module(NAME json LAYER base DEPS text PkgConfig::SODIUM)

quillow_module(NAME json DEPS text PkgConfig::SODIUM)

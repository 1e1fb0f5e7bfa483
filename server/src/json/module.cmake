quillow_module(NAME json DEPS PkgConfig::SODIUM)

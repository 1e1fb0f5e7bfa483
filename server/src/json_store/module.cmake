quillow_module(NAME json_store DEPS json contract sync path_guard text PkgConfig::SODIUM)

quillow_module(NAME files DEPS json_store contract path_guard OpenSSL::Crypto PkgConfig::SODIUM)

quillow_module(NAME files LAYER state DEPS json_store contract path_guard fs OpenSSL::Crypto PkgConfig::SODIUM)

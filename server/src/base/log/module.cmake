quillow_module(NAME log LAYER base DEPS spdlog::spdlog fmt::fmt)

quillow_module(NAME log DEPS spdlog::spdlog fmt::fmt)

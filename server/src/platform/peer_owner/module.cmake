quillow_module(NAME peer_owner LAYER platform DEPS fs fmt::fmt)

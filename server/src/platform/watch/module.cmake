quillow_module(NAME watch LAYER platform DEPS log fmt::fmt Threads::Threads)

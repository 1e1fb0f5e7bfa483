quillow_module(NAME watch DEPS log fmt::fmt Threads::Threads)

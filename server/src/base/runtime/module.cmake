quillow_module(NAME runtime LAYER base DEPS Boost::headers Threads::Threads)

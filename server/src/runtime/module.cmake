quillow_module(NAME runtime DEPS Boost::headers Threads::Threads)

quillow_module(NAME desktop_os LAYER platform DEPS Threads::Threads)

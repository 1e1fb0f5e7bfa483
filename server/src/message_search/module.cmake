quillow_module(NAME message_search DEPS conversation contract transcripts sync PkgConfig::ICU TBB::tbb)

quillow_module(NAME message_search DEPS conversation contract transcripts sync text PkgConfig::ICU TBB::tbb)

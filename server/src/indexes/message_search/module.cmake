quillow_module(NAME message_search LAYER indexes DEPS conversation contract transcripts sync text PkgConfig::ICU TBB::tbb)

quillow_module(NAME message_search LAYER indexes DEPS conversation contract json transcripts sync text PkgConfig::ICU TBB::tbb)

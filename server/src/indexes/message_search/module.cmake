quillow_module(NAME message_search LAYER indexes DEPS line_marks conversation contract json transcripts sync text PkgConfig::ICU TBB::tbb)

quillow_module(NAME transcripts LAYER sources DEPS watch changes runtime sync log fs TBB::tbb)

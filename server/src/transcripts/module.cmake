quillow_module(NAME transcripts DEPS watch changes runtime sync log TBB::tbb)

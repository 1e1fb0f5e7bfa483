quillow_module(NAME transcripts LAYER sources DEPS watch runtime sync log fs text TBB::tbb)

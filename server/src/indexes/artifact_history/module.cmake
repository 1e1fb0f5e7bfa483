quillow_module(NAME artifact_history LAYER indexes DEPS contract json transcripts sync text)

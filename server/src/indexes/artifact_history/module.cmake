quillow_module(NAME artifact_history LAYER indexes DEPS line_marks contract json transcripts sync text)

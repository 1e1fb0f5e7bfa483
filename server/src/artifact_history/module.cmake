quillow_module(NAME artifact_history DEPS contract json transcripts sync text claude_desktop)

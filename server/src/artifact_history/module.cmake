quillow_module(NAME artifact_history DEPS message_search contract json transcripts sync claude_desktop)

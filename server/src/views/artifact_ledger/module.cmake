quillow_module(NAME artifact_ledger LAYER views DEPS artifact_history claude_desktop contract json)

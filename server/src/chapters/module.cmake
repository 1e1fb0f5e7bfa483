quillow_module(NAME chapters DEPS claude_desktop conversation contract)

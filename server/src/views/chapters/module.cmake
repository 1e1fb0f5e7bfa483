quillow_module(NAME chapters LAYER views DEPS claude_desktop conversation contract)

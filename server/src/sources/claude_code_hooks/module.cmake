quillow_module(NAME claude_code_hooks LAYER sources DEPS json json_store watch contract session_status fs)

quillow_module(NAME claude_code_hooks DEPS json json_store watch contract session_status log text)

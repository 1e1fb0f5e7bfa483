quillow_module(NAME line_marks LAYER indexes DEPS text)

quillow_module(NAME conversation LAYER sources DEPS json contract path_guard log text fs)
# Its local Part would clash with the shared one in a unity build.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/needle_lines.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

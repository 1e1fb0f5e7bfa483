quillow_module(NAME claude_desktop LAYER sources
  DEPS json contract time log sync text fs watch leveldb::leveldb
  TEST_DEPS desktop_fixture changes)
# Their local alias fs (std::filesystem) would hide the fs module from the
# sources beside them in a unity build.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/claude_desktop.cpp ${CMAKE_CURRENT_LIST_DIR}/files.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

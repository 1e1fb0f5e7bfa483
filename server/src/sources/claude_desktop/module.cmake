quillow_module(NAME claude_desktop LAYER sources
  DEPS json contract time log sync text fs watch leveldb::leveldb
  TEST_DEPS desktop_fixture changes)

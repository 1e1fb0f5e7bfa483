quillow_module(NAME claude_desktop LAYER sources
  DEPS json contract time log sync text fs watch changes leveldb::leveldb
  TEST_DEPS desktop_fixture)

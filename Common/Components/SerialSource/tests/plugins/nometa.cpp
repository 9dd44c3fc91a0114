// A shared library that is no plug-in at all.
extern "C" int arvo_test_not_a_plugin() { return 7; }

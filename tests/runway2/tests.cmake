# Unit tests of the document engine: tests/runway2/test_<module>.cpp, linked with tarvo_runway2.
tarvo_add_tests(runway2 tarvo_runway2)

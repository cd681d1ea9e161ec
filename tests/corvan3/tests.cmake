# Unit tests of the content exporter: tests/corvan3/test_<module>.cpp, linked with tarvo_corvan3.
tarvo_add_tests(corvan3 tarvo_corvan3 1)

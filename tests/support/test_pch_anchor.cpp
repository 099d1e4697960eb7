// Compiles the test suite's shared precompiled headers; every test executable reuses them.

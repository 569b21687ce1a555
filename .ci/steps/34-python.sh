# The Python package: build it against the system interpreter and run its pytest tests.
cmake --workflow --preset python

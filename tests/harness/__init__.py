"""The code the Python tests share: the game driven on each platform and the
play behaviours that every platform runs.

Found by name through PYTHONPATH, which CTest sets for every test (see
cmake/interpreters.cmake); a test started by hand needs the same:

    PYTHONPATH=tests:tools/web:tools/sprites /usr/bin/python3 tests/e2e/e2e_tests.py ...
"""

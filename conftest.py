"""pytest's --build option, declared at the repository's root so that pytest
knows it before it looks for tests, wherever the folder it names lies
(`pytest --build build` would otherwise take `build` for a folder of tests).
Everything else the tests share is tests/conftest.py."""


def pytest_addoption(parser):
    parser.addoption("--build", action="append", default=[], metavar="DIR",
                     help="a build folder to test (its test-build.json says its platform); may be repeated")

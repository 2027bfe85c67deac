"""The code the Python tests share: the game driven on each platform, the
platforms a play runs on, and what the plays judge with.

Found by name through pytest.ini's pythonpath (tests, tools/web,
tools/sprites, tools/archives), which pytest puts on the path before it
imports a test; the repeat scripts in tests/ find it beside them.
"""

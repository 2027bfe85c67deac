"""The game's includes point down its stack of layers, in no circle, and the
curve module names no raylib or window header (check_layers.py); and the
checker itself on small made-up trees, so that a broken checker cannot pass
every tree."""

import os

import pytest

from check_layers import problems, read_tree

SRC = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "src")


def test_includes_point_down():
    """Every include in src/ points down the stack or stays in its layer."""
    files = read_tree(SRC)
    # An empty tree would pass every rule.
    assert files, "no sources found in %s" % SRC
    found = problems(files)
    assert not found, "\n".join(found)


@pytest.mark.parametrize("tree, expected", [
    pytest.param({
        "main_desktop.cpp": '#include "frame.h"\n#include "world/world.h"\n',
        "frame.h": '#include "game/player.h"\n',
        "game/player.h": '#include "coin.h"\n#include "raylib.h"\n',
        "game/coin.h": '',
        "game/coin.cpp": '#include "coin.h"\n#include "world/world.h"\n',
        "world/world.h": '#include "curve/curve.h"\n',
        "curve/curve.h": '#include <vector>\n#include "vec2.h"\n',
        "curve/vec2.h": '',
    }, [], id="a stack that points down"),
    pytest.param({
        "web/frame_pacer.cpp": '#include "main_web.cpp"\n',
        "main_web.cpp": '#include "web/frame_pacer.h"\n',
        "web/frame_pacer.h": '',
    }, ["a layer above it"], id="a platform's glue includes an entry point"),
    pytest.param({
        "world/world.h": '#include "game/coin.h"\n',
        "game/coin.h": '',
    }, ["a layer above it"], id="the world includes the game"),
    pytest.param({
        "curve/curve.h": '#include "raylib.h"\n',
    }, ["the curve module includes raylib.h"], id="the curve module includes raylib"),
    pytest.param({
        "game/a.h": '#include "b.h"\n',
        "game/b.h": '#include "a.h"\n',
    }, ["include circle: game/a.h -> game/b.h -> game/a.h"], id="two files of one folder include each other"),
    pytest.param({
        "tools.cpp": '',
    }, ["in no layer"], id="a file in no layer"),
])
def test_checker_on_made_up_trees(tmp_path, tree, expected):
    """The checker finds exactly the expected problems, each line holding
    its expected text, in order."""
    for path, text in tree.items():
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text(text, encoding="utf-8")
    found = problems(read_tree(str(tmp_path)))
    assert len(found) == len(expected), found
    for want, got in zip(expected, found):
        assert want in got, found

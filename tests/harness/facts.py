"""What the tests know of the game without looking: its window, where the
hen stands, how fast things move and which files it reads. The desktop
tests, the browser tests and the soak test judge the game by these."""

BACKGROUND = (227, 220, 194)
WINDOW_TITLE = "Vorrindel"
WINDOW_SIZE = (1000, 600)
# The hen stands on y = screen height - 10; its drawn box ends just above.
HEN_FEET_Y = 590
HEN_START_X = 333
# The game's own rates, per second of its clock.
WALK_SPEED = 160.0  # px, the hen
FALL_SPEED = 200.0  # px, coins
PUNCH_SECONDS = 0.8
# The punch's frames, drawn at this many per second of game time.
PUNCH_FRAMES = 8
PUNCH_RATE = 10.0
GROWTH_SECONDS = 0.75
# Coins spawn with their centre at y 40 and x 20..980 and are 32 px square,
# and they only fall: no coin is ever drawn above this row or within this
# many columns of the window's sides.
COIN_TOP = 24
COIN_SIDE = 4
# The least game time before a coin can touch the hen at scale 1: from its
# spawn at y 40 until its lower edge passes the top of the hen's hit box, 16
# px above its feet (the box is one frame high, centred on the feet line).
COIN_REACHES_HEN = (HEN_FEET_Y - 16 - 16 - 40) / FALL_SPEED
ASSET_NAMES = ("chicken_idle.png", "chicken_run.png", "chicken_punch.png", "coin.png", "Grow.curve",
               "chime.wav", "swish.wav")

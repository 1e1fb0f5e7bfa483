"""A board in the shell's main window, as the window tests meet it: made
through the server's API so that the main window opens on it, drawn on with
xdotool as a hand does, its stored shapes counted; and the shell started
hidden, and started again, on one home. A board saves a second after its
last change, so a stroke drawn right before the shell goes reaches the
server only through what the page keeps as it goes away."""

import json
import os
import shlex
import tempfile
import time
import urllib.request

from window_test import (App, api_answers, bus_name_of, check, click, click_command, pixel, run, screenshot, wait_for,
                         windows_named)

# Two places on the board's canvas in the main window (1280 x 860): right of
# the sessions column and of the editor's properties panel, below its toolbar.
FIRST, SECOND = (760, 260), (760, 480)
# The rectangle tool's button in the editor's toolbar there, and a point of
# the button off its icon, lavender while the tool is picked.
RECTANGLE_TOOL, RECTANGLE_PICKED_AT = (695, 114), (686, 126)


def call(port, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                     headers={"content-type": "application/json"} if data else {})
    with urllib.request.urlopen(request, timeout=10) as r:
        text = r.read()
    return json.loads(text) if text else None


def shapes_stored(port, board):
    """How many shapes the board's stored scene holds, as drawn (live, and not
    a point); None when the server does not answer."""
    try:
        scene = call(port, "GET", f"/api/boards/{board}/scene")
    except Exception:
        return None
    return sum(1 for e in scene["scene"]["elements"] if not e.get("isDeleted") and e["width"] and e["height"])


def board_on_screen(port, name):
    """A new board, the only tab of a new layout that is used last: the main
    window opens on it. The board's id."""
    board = call(port, "POST", "/api/boards", {"name": name})["id"]
    path = f"/boards/{board}"
    model = {"version": 1, "root": {"type": "tabset", "id": "main", "tabs": [{"id": path, "data": {"href": path}}],
                                    "selectedId": path}}
    layout = call(port, "POST", "/api/layouts", {"name": name, "model": model, "shown": path})
    call(port, "POST", f"/api/layouts/{layout['id']}/use")
    return board


def rectangle_tool_picked(env, wid):
    """Whether the rectangle tool's button shows the tool picked: the editor's lavender there, not white."""
    path = os.path.join(tempfile.gettempdir(), f"velquin-board-tool-{os.getpid()}.png")
    screenshot(env, path, wid)
    colour = pixel(env, path, *RECTANGLE_PICKED_AT)
    return bool(colour) and colour[2] - colour[0] >= 20


def draw(env, wid, at):
    """Draws a rectangle at `at` in the window, as a hand does: the rectangle
    tool picked with a click on its toolbar button, then the mouse button held
    while the pointer moves, the editor given the time to follow. The button
    stays down: `release` ends the stroke."""
    x, y = at
    # A click that comes while the editor is busy takes effect late; one that
    # has not shown after a while is made again, as a user would.
    for _ in range(2):
        run(["xdotool", "mousemove", "--window", wid, *map(str, RECTANGLE_TOOL), "click", "1",
             "mousemove", "--window", wid, str(x), str(y)], env)
        if wait_for(lambda: rectangle_tool_picked(env, wid), 15, 0.2):
            break
    check(rectangle_tool_picked(env, wid), "the rectangle tool is picked with a click on its button")
    run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "mousedown", "1"], env)
    for i in range(1, 7):
        time.sleep(0.05)
        run(["xdotool", "mousemove", "--window", wid, str(x + 20 * i), str(y + 14 * i)], env)
    time.sleep(0.5)


def release(then=()):
    """The xdotool command that ends a stroke, and runs `then` right after."""
    return ["xdotool", "mouseup", "1", *then]


def release_and(env, then):
    """Ends a stroke and, right after, runs the shell command `then`: one
    command, so that nothing of this test's own comes between."""
    run(["sh", "-c", shlex.join(release()) + "; " + then], env)


def release_and_click(env, name, ident):
    """Ends a stroke and, right after, clicks the item `ident` of the menu
    with the bus name `name`."""
    release_and(env, shlex.join(click_command(name, ident)))


class Shells:
    """The shell `program` started on one home and display (`env`) and
    `port`, its logs and screenshots in `work`; every one started is in
    `apps`, for the test to stop at the end."""

    def __init__(self, program, env, port, work):
        self.program, self.env, self.port, self.work = program, env, port, work
        self.apps = []

    def start(self, what):
        """The shell started hidden, once its server answers."""
        app = App(self.program, self.env, ["--hidden"], os.path.join(self.work, what.replace(" ", "-") + ".log"))
        self.apps.append(app)
        check(wait_for(lambda: api_answers(self.port) == 200, 60), f"{what}: the in-process server answers")
        return app

    def menu_of(self, app, what):
        """The bus name of the menu-bar item's menu of `app`."""
        name = wait_for(lambda: bus_name_of(self.env, app.process.pid), 30, 0.5)
        check(bool(name), f"{what}: the menu-bar item's menu is on the session bus")
        return name

    def shot_path(self, what):
        return os.path.join(self.work, what.replace(" ", "-") + ".png")

    def shot(self, what, wid):
        """A screenshot of the window in the work folder: the spread of its
        pixels, and its path."""
        path = self.shot_path(what)
        return screenshot(self.env, path, wid), path

    def board_shown(self, app, what):
        """Shows the main window through the menu; its id once the board's
        editor is drawn there."""
        name = self.menu_of(app, what)
        check(bool(name) and click(self.env, name, "Show Sessions"), f"{what}: 'Show Sessions' is clicked")
        wid = wait_for(lambda: windows_named(self.env), 90)
        if not check(bool(wid), f"{what}: the main window appears"):
            return None
        wid = wid[0]
        # The editor is there once the window is no longer mostly one colour;
        # a moment later it takes strokes.
        check(wait_for(lambda: self.shot(what + " shown", wid)[0] > 0.05, 60, 1.0),
              f"{what}: the window shows the board ({self.shot_path(what + ' shown')})")
        time.sleep(2)
        return wid

    def first_stroke(self, what, title):
        """The shell started hidden and a new board titled `title` that its
        main window opens on, shown there with one stroke stored: the app,
        the board's id and the window's id (None when it did not appear)."""
        app = self.start(what)
        board = board_on_screen(self.port, title)
        wid = self.board_shown(app, what)
        if wid:
            draw(self.env, wid, FIRST)
            run(release(), self.env)
            check(wait_for(lambda: shapes_stored(self.port, board) == 1, 30), f"{what}: the first shape is stored")
        return app, board, wid

    def both_kept(self, app, what, board):
        """The window shown again stores both shapes, with no further edit."""
        wid = self.board_shown(app, what + " again")
        check(wait_for(lambda: shapes_stored(self.port, board) == 2, 20),
              f"{what}: both shapes are stored once the board is shown again "
              f"(got {shapes_stored(self.port, board)})")
        if wid:
            time.sleep(1)
            print(f"     the board shown again: {self.shot(what + ' again kept', wid)[1]}")

    def kept_when_started_again(self, what, board):
        """The shell ended right after a second stroke on the board: started
        again, it has stored the first shape only, and both once the board is
        shown again."""
        wait_for(lambda: api_answers(self.port) is None, 20)
        again = self.start(what + " started again")
        check(shapes_stored(self.port, board) == 1, f"{what}: the second shape was not saved before the shell ended")
        self.both_kept(again, what, board)
        again.stop()

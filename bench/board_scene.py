#!/usr/bin/env python3
"""Writes the body of one board save in the shape a drawn board has: freehand
elements of the drawing tool, each a few hundred points of two coordinates
with two decimals, plus the element's usual members.

    board_scene.py OUT [--elements 950] [--points 200] [--seed 1]

950 elements of 200 points make a body of about 3.5 MB (written the way a
browser's or Python's JSON writer spaces it: ", " and ": "), whose compact
form (the scene read back) is about 3.1 MB. Seeded: the same arguments give
the same bytes.
"""
import argparse, json, random

CLIENT = "0c0c0c0c-0000-4000-8000-00000000000c"


def element(rng, n, points):
    x, y = rng.uniform(0, 4000), rng.uniform(0, 3000)
    px, py, path = 0.0, 0.0, []
    for _ in range(points):
        px += rng.uniform(-3, 6)
        py += rng.uniform(-4, 4)
        path.append([round(px, 2), round(py, 2)])
    xs = [p[0] for p in path]
    ys = [p[1] for p in path]
    return {
        "id": f"freedraw-{n:06d}-{rng.getrandbits(40):010x}",
        "type": "freedraw",
        "x": round(x, 2), "y": round(y, 2),
        "width": round(max(xs) - min(xs), 2), "height": round(max(ys) - min(ys), 2),
        "strokeColor": "#1e1e1e", "strokeWidth": 2, "opacity": 100,
        "seed": rng.getrandbits(31), "version": 12, "isDeleted": False,
        "points": path, "pressures": [], "simulatePressure": True,
    }


def body(elements=950, points=200, seed=1):
    """The save's body text."""
    rng = random.Random(seed)
    scene = {
        "type": "excalidraw", "version": 2, "source": "velquin",
        "elements": [element(rng, n, points) for n in range(elements)],
        "appState": {"viewBackgroundColor": "#ffffff", "gridSize": None,
                     "zoom": {"value": 1}, "scrollX": 0, "scrollY": 0},
        "files": {},
    }
    return json.dumps({"clientId": CLIENT, "scene": scene})


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--elements", type=int, default=950)
    p.add_argument("--points", type=int, default=200)
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    with open(a.out, "w") as f:
        f.write(body(a.elements, a.points, a.seed))


if __name__ == "__main__":
    main()

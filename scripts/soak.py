#!/usr/bin/python3
"""Random real input for the soak test (started by scripts/soak.sh, which builds the
program, prepares the work folder and starts the X server and window manager).

The program, started with ORVANTA_SOAK_PROBE, writes the places of its windows and
controls to a JSON file several times a second; this driver reads it, picks an action
by weight and sends it through the X server with xdotool: clicks, double clicks, drags,
the wheel, keys, menus, dialogs filled with random or hostile text, window resizes,
projects opened through the open dialog. It stops at the first finding: the program
ended or crashed, a sanitizer report, the event loop blocked (the probe's file older
than the limit), a modal box nobody can reach, or the program's heap grown by more than
the limit after the warm-up (the resident size is printed beside it). The seed and the last actions go to a replay file.

Usage: soak.py --work DIR --program EXE --minutes M --seed S [--big] [--replay FILE]
"""
import argparse
import collections
import json
import os
import random
import re
import signal
import subprocess
import sys
import time

BLOCKED_LIMIT_S = 5.0
UNREACHABLE_LIMIT_S = 5.0
RSS_PERIOD_S = 10.0
WARMUP_S = 300.0
GROWTH_LIMIT = 0.10
REPLAY_LENGTH = 500
START_LIMIT_S = 240.0
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "ERROR: UndefinedBehaviorSanitizer")

HOSTILE_TEXTS = [
    "' OR 1=1 --", "'; DROP TABLE parcels; --", "\" OR \"\"=\"", "名称='1' OR '1'='1'",
    "../../../../etc/passwd", "%s%s%s%n%x", "{0}{1}%1%2", "\\\\server\\share\\x", "$(touch /tmp/soak-pwned)",
    "`id`", "<b>太字</b><script>x</script>", "1/0", "1:0", "-0", "NaN", "inf", "-1e308", "1e308",
    "99999999999999999999", "0x7fffffff", "-2147483649", "  ", "", "\t", "🗾🏯", "Ｚ０９ＬＤ３５", "ｱｲｳｴｵ",
    "﻿BOM", "a" * 300, "長" * 200, "09LD3512", "09LD35", "市役所", "建物", "図郭", "筆界", "名称", "1/500",
    "1/2500", "1:1000", "500", "2500", "0", "-1", "3.5", "1,000", "１２３", "35.68, 139.76", "-5400 -35800",
]

KEYS = ["Escape", "Return", "Tab", "shift+Tab", "space", "BackSpace", "Delete", "Up", "Down", "Left", "Right",
        "Page_Up", "Page_Down", "Home", "End", "plus", "minus", "F1", "F2", "F3", "F5", "F9", "F12",
        "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+z", "ctrl+f", "ctrl+p", "ctrl+s", "ctrl+o", "alt+f", "alt+w", "alt+t",
        "alt+h", "a", "1", "Menu", "shift+F10"]


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def target_key(target):
    return "%s|%s|%s|%s" % (target["k"], target["w"], target["n"], target["x"])


def point_in(rect, fx, fy):
    x, y, w, h = rect
    return int(x + 1 + fx * max(0, w - 3)), int(y + 1 + fy * max(0, h - 3))


class Finding(Exception):
    pass


class Soak:
    def __init__(self, options):
        self.options = options
        self.work = options.work
        self.random = random.Random(options.seed)
        self.probe_path = os.path.join(self.work, "probe.json")
        self.log_path = os.path.join(self.work, "program.log")
        self.replay_path = options.replay_out or os.path.join(self.work, "replay.jsonl")
        self.actions = collections.deque(maxlen=REPLAY_LENGTH)
        self.visited = collections.Counter()
        self.seen = set()
        self.kinds = collections.Counter()
        self.rss = []
        self.heap = []
        self.process = None
        self.log_offset = 0
        self.unreachable_since = None
        self.covered_since = None
        self.covered = {}
        self.started = time.monotonic()
        self.count = 0
        self.restarts = 0

    # --- the program ------------------------------------------------------------
    def environment(self):
        env = dict(os.environ)
        env.update({
            "ORVANTA_SOAK_PROBE": self.probe_path,
            "HOME": os.path.join(self.work, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "home", ".config"),
            "TMPDIR": os.path.join(self.work, "tmp"),
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            # the about box's web-site button: no browser
            "BROWSER": "true",
        })
        env.pop("QT_QPA_PLATFORM", None)
        return env

    def start_program(self):
        if os.path.exists(self.probe_path):
            os.remove(self.probe_path)
        log = open(self.log_path, "ab")
        self.log_offset = os.path.getsize(self.log_path)
        self.process = subprocess.Popen([self.options.program] + self.options.projects, cwd=self.work,
                                        env=self.environment(), stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_LIMIT_S
        while not os.path.exists(self.probe_path):
            self.check_process()
            if time.monotonic() > deadline:
                raise Finding("the program showed no window within %d s" % START_LIMIT_S)
            time.sleep(0.5)
        time.sleep(1.0)

    def check_process(self):
        code = self.process.poll()
        self.check_log()
        if code is not None:
            if code < 0:
                raise Finding("the program died of signal %s" % signal.Signals(-code).name)
            raise Finding("the program ended by itself with exit code %d" % code)

    def check_log(self):
        try:
            with open(self.log_path, "rb") as log:
                log.seek(self.log_offset)
                text = log.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return
        for mark in SANITIZER_MARKS:
            if mark in text:
                # the report is whole once the program has ended
                try:
                    self.process.wait(60)
                except subprocess.TimeoutExpired:
                    pass
                with open(self.log_path, "rb") as log:
                    log.seek(self.log_offset)
                    text = log.read().decode("utf-8", "replace")
                at = text.index(mark)
                raise Finding("sanitizer report:\n" + text[max(0, at - 200):at + 6000])

    def read_probe(self):
        for _ in range(20):
            try:
                age = time.time() - os.path.getmtime(self.probe_path)
                with open(self.probe_path, encoding="utf-8") as probe:
                    return json.load(probe), age
            except (OSError, ValueError):
                time.sleep(0.05)
        raise Finding("the probe's file cannot be read")

    def state(self, after=None):
        """The probe's latest state, written after the snapshot numbered after (so that
        it shows what the last action did, an opened menu say); a finding when the
        program stopped writing it."""
        self.check_process()
        state, age = self.read_probe()
        waited = time.monotonic()
        while after is not None and state["seq"] < after + 2 and time.monotonic() - waited < 2.0:
            time.sleep(0.03)
            state, age = self.read_probe()
        if age > BLOCKED_LIMIT_S:
            # it may be a stop of the whole machine: look again before blaming the program
            time.sleep(0.5)
            self.check_process()
            age = time.time() - os.path.getmtime(self.probe_path)
            if age > BLOCKED_LIMIT_S:
                raise Finding("the event loop was blocked for %.1f s" % age)
        modal = state.get("modal")
        under = modal.get("under") if modal else None
        if under:
            # a box under another window: a person can still move that window away, so
            # it is counted and named at the end, not a finding
            key = "%s %r under %s %r" % (modal["cls"], modal["title"], under["cls"], under["title"])
            if self.covered_since is None:
                self.covered_since = time.monotonic()
            self.covered[key] = max(self.covered.get(key, 0.0), time.monotonic() - self.covered_since)
        else:
            self.covered_since = None
        if modal and not modal.get("reachable", True):
            if self.unreachable_since is None:
                self.unreachable_since = time.monotonic()
            elif time.monotonic() - self.unreachable_since > UNREACHABLE_LIMIT_S:
                raise Finding("a modal box nobody can reach: %s %r at %s" % (modal["cls"], modal["title"], modal["r"]))
        else:
            self.unreachable_since = None
        self.seen.update(target_key(t) for t in state.get("targets", []) if t["k"] not in ("text", "combo"))
        return state

    def sample_rss(self, state):
        """The resident size and the program's heap (bytes allocated and not freed, which
        the probe reads from the allocator), every RSS_PERIOD_S."""
        kb = None
        try:
            with open("/proc/%d/status" % self.process.pid) as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        kb = int(line.split()[1])
        except OSError:
            return
        if kb is None:
            return
        now = time.monotonic() - self.started
        self.rss.append((now, kb))
        heap = state.get("heap", -1)
        if heap >= 0:
            self.heap.append((now, heap / 1024.0))
        with open(os.path.join(self.work, "rss.csv"), "a") as out:
            out.write("%.0f,%d,%d\n" % (now, kb, heap / 1024 if heap >= 0 else -1))

    @staticmethod
    def growth(samples):
        """(baseline MB, end MB, growth) after the warm-up, or None for a shorter run: the
        median of the last three samples against the highest of the first minute after
        the warm-up."""
        settled = [kb for t, kb in samples if t >= WARMUP_S]
        if len(settled) < 6:
            return None
        baseline = max(settled[:6])
        end = sorted(settled[-3:])[1]
        return baseline / 1024.0, end / 1024.0, end / baseline - 1.0

    def verdict(self):
        """What the growth check judges: the heap when the probe gives it, else the
        resident size. A sanitizer build keeps freed memory back (its quarantine, its
        free lists) in the resident size, so that figure grows without a leak."""
        return {"heap": self.growth(self.heap) if self.heap else None, "resident": self.growth(self.rss)}

    def stop_program(self):
        """Closes every box, then the main window as a person does; the leak check runs as
        the program ends."""
        for _ in range(8):
            state = self.state()
            if not state.get("modal") and not state.get("popup"):
                break
            xdo("key", "Escape")
            time.sleep(0.7)
        main = [w for w in self.state()["windows"] if w["name"] == "frmMain"]
        if main:
            xdo("windowactivate", "--sync", main[0]["id"])
            xdo("key", "--window", main[0]["id"], "alt+F4")
        deadline = time.monotonic() + 180
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                raise Finding("the program did not end within 180 s of closing its main window")
            state = None
            try:
                state = self.state()
            except Finding:
                if self.process.poll() is not None:
                    break
                raise
            if state and state.get("modal"):
                # a question on closing: answer it
                xdo("key", "Return")
            time.sleep(1.0)
        self.check_log()
        if self.process.returncode != 0:
            raise Finding("the program ended with exit code %d on closing" % self.process.returncode)

    # --- the actions ---------------------------------------------------------------
    def pick_target(self, targets, kinds, prefer_new):
        choices = [t for t in targets if t["k"] in kinds]
        if not choices:
            return None
        weights = [1 + (19 if prefer_new and self.visited[target_key(t)] == 0 else 0) for t in choices]
        return self.random.choices(choices, weights)[0]

    def text(self):
        roll = self.random.random()
        if roll < 0.6:
            return self.random.choice(HOSTILE_TEXTS)
        if roll < 0.8:
            return "%d" % self.random.randint(-100000, 100000)
        alphabet = "abcXYZ019 ./-_'\"%あいう漢字図郭０１"
        return "".join(self.random.choice(alphabet) for _ in range(self.random.randint(1, 40)))

    def path_for(self, title):
        good = self.options.projects + [os.path.join(self.work, "demo", "new_geographic.ttkproject")]
        bad = [os.path.join(self.work, "bad", name) for name in sorted(os.listdir(os.path.join(self.work, "bad")))]
        out = os.path.join(self.work, "out", "soak_%d" % self.random.randint(0, 20))
        roll = self.random.random()
        if roll < 0.45:
            return self.random.choice(good)
        if roll < 0.75:
            return self.random.choice(bad)
        if roll < 0.9:
            return out + self.random.choice([".pdf", ".png", ".qpt", ".gpkg", ".csv", ""])
        return self.random.choice(["/nonexistent/x.ttkproject", os.path.join(self.work, "demo"), "/", "../../etc/passwd"])

    def choose(self, state):
        """One action as a dict: what to do and at what (by name, with the place as
        fractions of the target's rectangle, and the screen point as it was)."""
        targets = state.get("targets", [])
        early = time.monotonic() - self.started < WARMUP_S
        r = self.random
        if state.get("popup"):
            if r.random() < 0.85:
                target = self.pick_target(targets, ("item", "view", "button"), True)
                if target:
                    return {"a": "click", "t": target, "fx": r.random(), "fy": 0.5}
            return {"a": "key", "key": "Escape"}
        modal = state.get("modal")
        if modal and modal.get("under") and self.covered_since and time.monotonic() - self.covered_since > 3:
            # what a person does with a box under another window: brings it to the front
            return {"a": "activate"}
        if modal and modal["cls"] == "QFileDialog":
            if r.random() < 0.75:
                edit = [t for t in targets if t["k"] == "text" and t["n"] == "fileNameEdit"]
                if edit:
                    return {"a": "type", "t": edit[0], "text": self.path_for(modal["title"]), "enter": True}
            return {"a": "key", "key": "Escape"}
        menu = [("canvas-click", 12), ("canvas-double", 4), ("canvas-drag", 10), ("canvas-right", 4), ("wheel", 8),
                ("button", 16), ("menubar", 10), ("text", 8), ("combo", 4), ("view-click", 5), ("view-double", 4),
                ("tab", 3), ("key", 6), ("resize", 2), ("slider", 1), ("status-double", 1), ("anywhere", 2)]
        if early and not modal and r.random() < 0.3:
            # every button and menu reached in the first minutes: one not clicked yet
            fresh = [t for t in targets if t["k"] in ("button", "menubar", "tab", "status") and not self.visited[target_key(t)]]
            if fresh:
                return {"a": "double" if fresh[0]["k"] == "status" else "click", "t": r.choice(fresh),
                        "fx": r.random(), "fy": 0.5, "button": 1}
        if modal:
            menu = [("button", 30), ("text", 25), ("combo", 8), ("view-click", 6), ("view-double", 4), ("tab", 5),
                    ("key", 5), ("canvas-click", 3), ("canvas-drag", 2), ("anywhere", 2)]
        for _ in range(20):
            kind = r.choices([m[0] for m in menu], [m[1] for m in menu])[0]
            if kind == "key":
                return {"a": "key", "key": r.choice(KEYS)}
            if kind == "resize":
                windows = [w for w in state["windows"]]
                if not windows:
                    continue
                window = r.choice(windows)
                if r.random() < 0.5:
                    size = (r.randint(1100, 1270), r.randint(850, 1000))
                else:
                    size = (r.randint(150, 1270), r.randint(100, 1000))
                return {"a": "resize", "window": window["name"], "id": window["id"], "size": size,
                        "pos": (r.randint(0, 60), r.randint(0, 40))}
            if kind == "anywhere":
                windows = state["windows"]
                if not windows:
                    continue
                window = r.choice(windows)
                return {"a": "click", "t": {"k": "window", "w": window["name"], "n": window["name"], "x": "",
                                            "r": window["r"]}, "fx": r.random(), "fy": r.random()}
            aims = {"wheel": ("canvas", "canvas", "view", "combo", "slider"), "status-double": ("status",)}
            target = self.pick_target(targets, aims.get(kind, (kind.split("-")[0],)), early)
            if not target:
                continue
            action = {"t": target, "fx": r.random(), "fy": r.random()}
            if kind == "canvas-click":
                action.update(a="click", button=1)
            elif kind == "canvas-double":
                action.update(a="double")
            elif kind == "canvas-drag":
                action.update(a="drag", fx2=r.random(), fy2=r.random(), button=r.choice([1, 1, 1, 2]))
            elif kind == "canvas-right":
                action.update(a="click", button=3)
            elif kind == "wheel":
                action.update(a="wheel", button=r.choice([4, 5]), repeat=r.randint(1, 3))
            elif kind == "text":
                action.update(a="type", text=self.text(), enter=r.random() < 0.5)
            elif kind == "view-double" or kind == "status-double":
                action.update(a="double")
            else:
                action.update(a="click", button=1, fy=0.5)
            return action
        return {"a": "key", "key": "Escape"}

    def find(self, state, wanted):
        """The target of this state that an action recorded earlier aims at."""
        if wanted["k"] == "window":
            for window in state["windows"]:
                if window["name"] == wanted["w"]:
                    return dict(wanted, r=window["r"])
            return None
        for target in state.get("targets", []):
            if target_key(target) == target_key(wanted):
                return target
        return None

    def perform(self, action, state):
        target = action.get("t")
        if target is not None:
            now = self.find(state, target)
            if now is None:
                return False
            rect = now["r"]
            x, y = point_in(rect, action.get("fx", 0.5), action.get("fy", 0.5))
            self.visited[target_key(target)] += 1
        kind = action["a"]
        if kind == "click":
            xdo("mousemove", x, y, "click", action.get("button", 1))
        elif kind == "double":
            xdo("mousemove", x, y, "click", "--repeat", 2, "--delay", 60, 1)
        elif kind == "drag":
            x2, y2 = point_in(rect, action["fx2"], action["fy2"])
            button = action.get("button", 1)
            xdo("mousemove", x, y, "mousedown", button)
            for step in range(1, 7):
                xdo("mousemove", x + (x2 - x) * step // 6, y + (y2 - y) * step // 6)
                time.sleep(0.03)
            xdo("mouseup", button)
        elif kind == "wheel":
            xdo("mousemove", x, y, "click", "--repeat", action["repeat"], "--delay", 80, action["button"])
        elif kind == "type":
            xdo("mousemove", x, y, "click", 1)
            time.sleep(0.1)
            xdo("key", "ctrl+a")
            if action["text"]:
                xdo("type", "--delay", 2, "--", action["text"])
            if action.get("enter"):
                xdo("key", "Return")
        elif kind == "key":
            xdo("key", action["key"])
        elif kind == "activate":
            if not state.get("modal"):
                return False
            xdo("windowactivate", state["modal"]["id"])
        elif kind == "resize":
            ids = [w["id"] for w in state["windows"] if w["name"] == action["window"]]
            if not ids:
                return False
            xdo("windowsize", ids[0], *action["size"])
            xdo("windowmove", ids[0], *action["pos"])
        return True

    def record(self, action, at):
        entry = dict(action, at=round(at, 2))
        self.actions.append(entry)
        self.kinds[action["a"]] += 1

    def write_replay(self):
        with open(self.replay_path, "w", encoding="utf-8") as out:
            header = {"seed": self.options.seed, "work": self.work, "big": self.options.big,
                      "actions": len(self.actions), "of": self.count}
            out.write(json.dumps(header, ensure_ascii=False) + "\n")
            for entry in self.actions:
                out.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def coverage(self):
        reached = len([key for key in self.seen if self.visited[key]])
        return "%d of %d controls seen clicked" % (reached, len(self.seen))

    def report_progress(self, last_print):
        elapsed = time.monotonic() - self.started
        if elapsed - last_print < 60:
            return last_print
        rss = self.rss[-1][1] / 1024.0 if self.rss else 0
        heap = " heap %.0f MB" % (self.heap[-1][1] / 1024.0) if self.heap else ""
        print("[%5.1f min] %d actions, %s, resident %.0f MB%s" % (elapsed / 60, self.count, self.coverage(), rss, heap),
              flush=True)
        return elapsed

    def run(self, replay):
        self.start_program()
        last_rss = -RSS_PERIOD_S
        last_print = 0.0
        deadline = self.started + self.options.minutes * 60
        pending = collections.deque(replay or [])
        after = None
        try:
            while (pending if replay is not None else time.monotonic() < deadline):
                state = self.state(after)
                if time.monotonic() - self.started - last_rss >= RSS_PERIOD_S:
                    self.sample_rss(state)
                    last_rss = time.monotonic() - self.started
                if replay is not None:
                    action = pending.popleft()
                    # what the action aims at may take a moment to show again
                    waited = time.monotonic()
                    while action.get("t") and not self.find(state, action["t"]) and time.monotonic() - waited < 3:
                        time.sleep(0.1)
                        state = self.state()
                else:
                    action = self.choose(state)
                performed = self.perform(action, state)
                after = self.read_probe()[0]["seq"]
                self.count += 1
                if performed:
                    self.record(action, time.monotonic() - self.started)
                if self.count % 25 == 0:
                    self.write_replay()
                last_print = self.report_progress(last_print)
                time.sleep(self.random.uniform(0.0, 0.3) if replay is None else 0.1)
            # a fault of the last actions shows a moment later
            settle = time.monotonic() + 5
            while time.monotonic() < settle:
                self.state()
                time.sleep(0.5)
            verdict = self.verdict()
            self.stop_program()
        except Finding:
            self.write_replay()
            if self.process and self.process.poll() is None:
                self.process.kill()
            raise
        self.write_replay()
        return verdict


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--minutes", type=float, default=3)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--big", action="store_true")
    parser.add_argument("--projects", nargs=2, required=True)
    parser.add_argument("--replay", help="a replay file to repeat")
    parser.add_argument("--replay-out", help="where the replay file goes (default WORK/replay.jsonl)")
    options = parser.parse_args()
    replay = None
    if options.replay:
        with open(options.replay, encoding="utf-8") as source:
            lines = [json.loads(line) for line in source if line.strip()]
        header, replay = lines[0], lines[1:]
        options.seed = header["seed"]
        # paths typed into the open dialog named the earlier run's work folder
        for action in replay:
            if "text" in action:
                action["text"] = action["text"].replace(header["work"], options.work)
    if options.seed is None:
        options.seed = random.SystemRandom().randrange(1, 2 ** 31)
    print("seed %d%s" % (options.seed, " (replay of %d actions)" % len(replay) if replay else ""), flush=True)
    soak = Soak(options)
    try:
        verdict = soak.run(replay)
    except Finding as finding:
        elapsed = (time.monotonic() - soak.started) / 60
        print("FINDING after %.1f min and %d actions: %s" % (elapsed, soak.count, finding), flush=True)
        print("replay file: %s (scripts/soak.sh --replay %s)" % (soak.replay_path, soak.replay_path), flush=True)
        print("program output: %s" % soak.log_path, flush=True)
        return 1
    elapsed = (time.monotonic() - soak.started) / 60
    print("%.1f min, %d actions (%s), %s, no finding" %
          (elapsed, soak.count, ", ".join("%s %d" % kv for kv in sorted(soak.kinds.items())), soak.coverage()))
    never = sorted(key for key in soak.seen if not soak.visited[key])
    if never:
        print("never clicked: " + "; ".join(never[:60]))
    for key, seconds in sorted(soak.covered.items()):
        print("a modal box lay under another window (longest %.1f s): %s" % (seconds, key))
    judged = "heap" if verdict["heap"] else "resident"
    for name, samples in (("resident size", soak.rss), ("heap", soak.heap)):
        if samples:
            print("%s: first %.0f MB, peak %.0f MB, last %.0f MB (%d samples)" %
                  (name, samples[0][1] / 1024, max(kb for _, kb in samples) / 1024, samples[-1][1] / 1024,
                   len(samples)))
    finding = False
    for key, name in (("resident", "resident size"), ("heap", "heap")):
        figures = verdict[key]
        if figures is None:
            if key == judged:
                print("%s after the %d-minute warm-up: run too short to judge" % (name, WARMUP_S / 60))
            continue
        baseline, end, growth = figures
        limit = " (limit %+.0f %%)" % (GROWTH_LIMIT * 100) if key == judged else " (not judged)"
        print("%s after the warm-up: %.0f MB -> %.0f MB (%+.1f %%)%s" % (name, baseline, end, growth * 100, limit))
        if key == judged and growth > GROWTH_LIMIT:
            print("FINDING: the %s grew by more than %.0f %% after the warm-up" % (name, GROWTH_LIMIT * 100))
            finding = True
    if finding:
        return 1
    print("replay file: %s" % soak.replay_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Compares two transcripts of the stand-in host (qel_host --transcript FILE, one JSON object a
line), e.g. the same scenario played on Linux and under wine.

    scripts/compare_transcripts.py A.jsonl B.jsonl

Before comparing, only what differs from run to run is replaced by a placeholder: GUIDs, times
and durations (fields "us", "ms", "seconds" and "time", and clock times or dates in text), process
ids, the heap figures of a companion flood, and the paths of the match folder (the temporary
qel_match_XXXXXX folder, POSIX or Windows form, with its separators made '/'). A companion flood
sends for a time, not a count, so how many level-ups it sent is a figure of that time: its lines
(for each level N from 2: the level-up's console line and page notification, the trait change's
two console lines and page notification) are checked to be complete and in order, N = 2 .. sent
+ 1 as the flood's line says, and then stand as one line without the count.

What the peers received (companion_recv, platform_recv) and each version of the team-plan file
(team_plan) reach the transcript from other threads: a pipe's reader, the plugin's file writer,
seen when the host next looks. Where such a line falls among the plugin's own lines is a matter
of timing (a command sent right after another may be read at the next frame), so each of these
three is compared as its own sequence, in its own order; the rest (the page, the windows, the
console, the host's own lines) must be equal line for line, in one order. Prints a unified diff
of the normalised lines of each sequence that differs and exits 1 on a difference, 2 when a file
cannot be read or a line is not JSON, 0 when they are equal.
"""

import difflib
import json
import re
import sys

GUID = re.compile(r"\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b")
# The match folder, /tmp/qel_match_ab12cd/... or C:\users\x\Temp\qel_match_ab12cd\...: the folder
# itself and the rest of the path, whose separators become '/'.
MATCH_PATH = re.compile(r"(?:[A-Za-z]:)?[^\s\"'=]*?qel_match_[0-9a-zA-Z]{6}((?:[\\/][^\s\"',;)]*)?)")
CLOCK = re.compile(r"\b\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}(?:\.\d+)?\b|\b\d{2}:\d{2}:\d{2}(?:\.\d+)?\b")
PID = re.compile(r"\b(pid|process id|process)(\s*[:=]?\s*)\d+", re.IGNORECASE)
TIME_FIELDS = {"us", "ms", "seconds", "time", "frame_us", "uninit_us"}
HEAP_FIELDS = {"heap_mid_kb", "heap_end_kb"}
PID_FIELDS = {"pid"}
# Lines written from other threads than the host's: compared each kind in its own order.
SEQUENCES_OF_THEIR_OWN = ("companion_recv", "platform_recv", "team_plan")


def normalise_text(text):
    text = MATCH_PATH.sub(lambda m: "<match>" + m.group(1).replace("\\", "/"), text)
    text = GUID.sub("<guid>", text)
    text = CLOCK.sub("<time>", text)
    text = PID.sub(lambda m: m.group(1) + m.group(2) + "<pid>", text)
    return text


def normalise(value, key=None):
    if isinstance(value, dict):
        return {k: normalise(v, k) for k, v in value.items()}
    if isinstance(value, list):
        return [normalise(v, key) for v in value]
    if key in TIME_FIELDS and isinstance(value, (int, float)):
        return "<time>"
    if key in HEAP_FIELDS and isinstance(value, (int, float)):
        return "<heap>"
    if key in PID_FIELDS and isinstance(value, int):
        return "<pid>"
    if isinstance(value, str):
        return normalise_text(value)
    return value


FLOOD_CYCLE = [
    lambda n: {"kind": "console", "text": f"收到等级变化通知，转发web，当前等级：{n}，过往等级：{n - 1}"},
    lambda n: {"kind": "page_notify", "name": "Msg_QelHelper_NotifyLevelUp",
               "body": json.dumps({"current_level": n, "last_level": n - 1}, separators=(",", ":")) + "\n"},
    lambda n: {"kind": "console", "text": "收到羁绊变化通知，转发web，羁绊内容："},
    lambda n: {"kind": "console", "text": f"Flood {n}"},
    lambda n: {"kind": "page_notify", "name": "Msg_QelHelper_NotifyActiveTraits",
               "body": json.dumps({"levels": [n], "traits": ["Flood"]}, separators=(",", ":")) + "\n"},
]


def fold_floods(lines):
    """Each companion flood's lines and its count become one line (see the module's text).
    lines: (value, carriage_return) pairs, in order."""
    out = []
    for value, carriage_return in lines:
        if not (isinstance(value, dict) and value.get("kind") == "companion_flood"):
            out.append((value, carriage_return))
            continue
        sent = value.get("level_ups")
        cycle = len(FLOOD_CYCLE)
        complete = isinstance(sent, int) and sent == value.get("traits") and len(out) >= sent * cycle
        start = len(out) - sent * cycle if complete else 0
        if complete:
            complete = all(out[start + i * cycle + k][0] == make(i + 2)
                           for i in range(sent) for k, make in enumerate(FLOOD_CYCLE))
        if not complete:
            out.append((value, carriage_return))  # left as it is: the difference shows
            continue
        carriage_return = carriage_return or any(cr for _, cr in out[start:])
        del out[start:]
        folded = dict(value, level_ups="<count>", traits="<count>")
        folded["kind"] = "companion_flood (every level-up and trait change reached the page, in order)"
        out.append((folded, carriage_return))
    return out


def load(path):
    lines = []
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            text = raw.decode("utf-8", errors="replace")
            text = text[:-1] if text.endswith("\n") else text
            # A line end of another system is a difference, not something to normalise.
            carriage_return = text.endswith("\r")
            if not text.strip():
                continue
            try:
                value = json.loads(text)
            except json.JSONDecodeError as e:
                raise ValueError(f"{path}:{number}: not JSON ({e})") from e
            lines.append((value, carriage_return))
    sequences = {kind: [] for kind in ("the plugin's and the host's lines",) + SEQUENCES_OF_THEIR_OWN}
    main_lines = sequences["the plugin's and the host's lines"]
    for value, carriage_return in lines:
        kind = value.get("kind") if isinstance(value, dict) else None
        (sequences[kind] if kind in SEQUENCES_OF_THEIR_OWN else main_lines).append((value, carriage_return))
    # The floods are folded before normalising (their levels are numbers in text).
    main_lines[:] = fold_floods(main_lines)
    return {name: [json.dumps(normalise(v), ensure_ascii=False, sort_keys=True)
                   + (" <CR at the line's end>" if cr else "") for v, cr in seq]
            for name, seq in sequences.items()}


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    try:
        a, b = load(argv[1]), load(argv[2])
    except (OSError, ValueError) as e:
        print(f"compare_transcripts: {e}", file=sys.stderr)
        return 2
    if a == b:
        print(f"compare_transcripts: {sum(len(seq) for seq in a.values())} lines, equal")
        return 0
    diff = []
    for name in a:
        if a[name] != b[name]:
            diff.append(f"=== {name}")
            diff += difflib.unified_diff(a[name], b[name], fromfile=argv[1], tofile=argv[2], lineterm="", n=2)
    shown = 200
    sys.stdout.writelines(line + "\n" for line in diff[:shown])
    if len(diff) > shown:
        print(f"... ({len(diff) - shown} more lines of the diff)")
    print(f"compare_transcripts: {argv[1]} and {argv[2]} differ", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

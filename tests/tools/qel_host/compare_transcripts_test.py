#!/usr/bin/env python3
"""scripts/compare_transcripts.py: what it takes as equal (only what differs from run to run and
from system to system by nature) and what it reports (anything else)."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts",
                      "compare_transcripts.py")


def line(**fields):
    return json.dumps(fields, ensure_ascii=False, separators=(",", ":"))


def flood(sent, skip=None, heap=(4501, 2810)):
    """A companion flood's lines, as the host writes them; `skip` leaves one line out."""
    lines = []
    for n in range(2, sent + 2):
        lines += [
            line(kind="console", text=f"收到等级变化通知，转发web，当前等级：{n}，过往等级：{n - 1}"),
            line(kind="page_notify", name="Msg_QelHelper_NotifyLevelUp",
                 body=json.dumps({"current_level": n, "last_level": n - 1}, separators=(",", ":")) + "\n"),
            line(kind="console", text="收到羁绊变化通知，转发web，羁绊内容："),
            line(kind="console", text=f"Flood {n}"),
            line(kind="page_notify", name="Msg_QelHelper_NotifyActiveTraits",
                 body=json.dumps({"levels": [n], "traits": ["Flood"]}, separators=(",", ":")) + "\n"),
        ]
    if skip is not None:
        del lines[skip]
    lines.append(line(kind="companion_flood", level_ups=sent, traits=sent, heap_mid_kb=heap[0], heap_end_kb=heap[1]))
    return lines


BASE = [
    line(kind="show", window="button", shown=True),
    line(kind="team_plan", yaml='remindedTeamId: "18768902-8b02-48d2-a514-576e424ddde3"\n'),
    line(kind="console", text="游戏目录：/tmp/qel_match_ab12cd/game/Config"),
    line(kind="frame_time", frame=3, us=412),
    line(kind="uninit", us=1800),
]

# A match's start as the host writes it: the plugin asks the platform client for the login ticket
# and the set name, and tells the page the ticket; the game's team plan is written twice.
PEERS = [
    line(kind="platform_recv", cmd=4),
    line(kind="platform_recv", cmd=7),
    line(kind="console", text="发送Msg_QelHelper_NoticeLoginTicket"),
    line(kind="page_notify", name="Msg_QelHelper_NoticeLoginTicket", body='{"login_ticket":"<login ticket>"}\n'),
    line(kind="companion_recv", cmd=6),
    line(kind="team_plan", yaml="teams: []\n"),
    line(kind="show", window="button", shown=True),
    line(kind="team_plan", yaml="teams: [a]\n"),
]

# (name, first transcript's lines, second transcript's lines, equal?)
CASES = [
    ("the same lines", BASE, BASE, True),
    ("another GUID, frame time, Uninit time and match folder (Windows form)", BASE, [
        BASE[0],
        line(kind="team_plan", yaml='remindedTeamId: "fc0f9a62-f129-4c12-9a3e-0123456789ab"\n'),
        line(kind="console", text="游戏目录：C:\\users\\root\\Temp\\qel_match_zz99yy\\game\\Config"),
        line(kind="frame_time", frame=3, us=97),
        line(kind="uninit", us=2501),
    ], True),
    ("a text of the plugin's changed", BASE,
     BASE[:2] + [line(kind="console", text="游戏目录：/tmp/qel_match_ab12cd/gam")] + BASE[3:], False),
    ("another frame number", BASE, BASE[:3] + [line(kind="frame_time", frame=4, us=412)] + BASE[4:], False),
    ("a line more", BASE, BASE + [line(kind="companion_recv", cmd=6)], False),
    ("the plugin's lines in another order", BASE, [BASE[2], BASE[1], BASE[0]] + BASE[3:], False),
    ("CRLF line ends", BASE, [l + "\r" for l in BASE], False),
    ("a flood of another length and other heap figures", BASE + flood(3), BASE + flood(7, heap=(9000, 100)), True),
    ("a flood with a notification missing", BASE + flood(3), BASE + flood(7, skip=11), False),
    ("a flood with a peer's command read in its midst", BASE + [line(kind="companion_recv", cmd=5)] + flood(3),
     BASE + flood(7)[:12] + [line(kind="companion_recv", cmd=5)] + flood(7)[12:], True),
    ("peers' commands and team plans read at other frames", PEERS,
     [PEERS[0], PEERS[2], PEERS[3], PEERS[1], PEERS[6], PEERS[4], PEERS[5], PEERS[7]], True),
    ("a peer's commands in another order", PEERS, [PEERS[1], PEERS[0]] + PEERS[2:], False),
    ("the team plan's versions in another order", PEERS, PEERS[:5] + [PEERS[7], PEERS[6], PEERS[5]], False),
    ("a command to another peer", PEERS, PEERS[:4] + [line(kind="platform_recv", cmd=6)] + PEERS[5:], False),
]


class CompareTranscriptsTest(unittest.TestCase):
    def run_script(self, a, b):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, lines in (("a.jsonl", a), ("b.jsonl", b)):
                path = os.path.join(folder, name)
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write("".join(l + "\n" for l in lines))
                paths.append(path)
            return subprocess.run([sys.executable, SCRIPT] + paths, capture_output=True, text=True)

    def test_cases(self):
        for name, first, second, equal in CASES:
            with self.subTest(name):
                result = self.run_script(first, second)
                self.assertEqual(result.returncode, 0 if equal else 1, result.stdout + result.stderr)
                if not equal:
                    self.assertIn("---", result.stdout)

    def test_a_line_that_is_not_json(self):
        result = self.run_script(BASE, BASE[:1] + ["{not json"])
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()

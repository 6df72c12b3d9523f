#!/usr/bin/env python3
"""The soak's summary on made-up runs: launcher deaths and web-process crashes that the launcher
survived are counted apart, and only launcher deaths and other failures fail the soak."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import soak_summary  # noqa: E402

PASSED = "soak: 12 rounds, 340 actions, no crash\ne2e: all steps passed in 700.1 s; screenshots in x\n"
STOPPED = ("soak: stopped in round 4 after 97 actions; the launcher's log ends:\n"
           "e2e: failure_soak FAILED (301.2 s)\ne2e: failed at failure_soak in 320.0 s; screenshots in x\n")
DIED = ("soak: stopped in round 3 after 80 actions; the launcher's log ends:\n"
        "AssertionError: the launcher died during walking the views (round 3, action 80)\n") + STOPPED[STOPPED.index("e2e"):]
RELOADED = "velmora-launcher: the web process ended (it crashed); reloading the pages\n"
LEFT = ("velmora-launcher: the web process ended again (it crashed) right after a reload; "
        "the pages are not reloaded again\n")
FATAL = "velmora-launcher: fatal signal 11 (SIGSEGV) at address 0x0 in thread 'main'\n"

# (output, launcher's log, how the run ended, web-process crashes in it)
RUNS = [
    (PASSED, "", soak_summary.PASSED, 0),
    (PASSED, RELOADED, soak_summary.PASSED, 1),
    (DIED, "", soak_summary.LAUNCHER_DIED, 0),
    # Told by the launcher's crash log alone (the soak only saw its window go).
    (STOPPED, FATAL, soak_summary.LAUNCHER_DIED, 0),
    (DIED, RELOADED + FATAL, soak_summary.LAUNCHER_DIED, 1),
    (STOPPED, RELOADED, soak_summary.WEB_CRASH, 1),
    (STOPPED, RELOADED + LEFT, soak_summary.WEB_CRASH, 2),
    (STOPPED, "velmora-launcher: refused navigation to x\n", soak_summary.FAILED, 0),
    ("", "", soak_summary.FAILED, 0),
]


class Classify(unittest.TestCase):
    def test_each_run(self):
        for output, log, outcome, crashes in RUNS:
            with self.subTest(output=output[:40], log=log[:60]):
                got = soak_summary.classify(output, log)
                self.assertEqual(got[:2], (outcome, crashes))

    def test_failure_line(self):
        self.assertEqual(soak_summary.classify(STOPPED, RELOADED)[2],
                         "soak: stopped in round 4 after 97 actions; the launcher's log ends:")


class Total(unittest.TestCase):
    def kept(self, runs):
        folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(lambda: __import__("shutil").rmtree(folder))
        for n, (output, log) in enumerate(runs, start=1):
            (folder / str(n)).mkdir()
            (folder / str(n) / "output.log").write_text(output)
            if log:
                (folder / str(n) / "webdriver.log").write_text(log)
        return folder

    def test_counts_apart(self):
        folder = self.kept([(PASSED, RELOADED), (STOPPED, RELOADED + LEFT), (DIED, FATAL), (PASSED, "")])
        line, status = soak_summary.total(folder)
        self.assertEqual(line, "soak: 4 runs: 2 passed, 1 with a launcher death, 1 stopped by a web-process crash "
                               "the launcher survived, 0 failed otherwise; 3 web-process crashes survived in all")
        self.assertEqual(status, 1)
        self.assertEqual(soak_summary.run_line(folder / "2"),
                         "stopped by a web-process crash that the launcher survived (2 web-process crashes "
                         "survived): soak: stopped in round 4 after 97 actions; the launcher's log ends:")
        self.assertEqual(soak_summary.run_line(folder / "1"),
                         "no launcher death (12 rounds, 340 actions, 1 web-process crash survived)")
        self.assertTrue(soak_summary.run_line(folder / "3").startswith("LAUNCHER DIED: "))

    def test_web_crashes_alone_do_not_fail_the_soak(self):
        _, status = soak_summary.total(self.kept([(PASSED, ""), (STOPPED, RELOADED)]))
        self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""What ended each run of a long soak (soak.sh), told from the run's output and the launcher's log.

A run ends in one of four ways: it passed; the launcher died (the soak says so, or the launcher's log
holds the signal it crashed with); WebKit's web process crashed and the launcher survived it, reloading
the pages under the soak's feet; or something else failed. Web-process crashes are counted in every
run, also in one that went on and passed.

  soak_summary.py run KEPT_FOLDER      one line about the run kept there (output.log, webdriver.log)
  soak_summary.py total RUNS_FOLDER    the counts over every run kept there; the status is 1 when a
                                       launcher died or a run failed otherwise
"""

import pathlib
import re
import sys

PASSED = "passed"
LAUNCHER_DIED = "launcher died"
WEB_CRASH = "web process crashed"
FAILED = "failed"

# The soak's own words for a launcher that is gone, and the crash log's first line.
DEATH_IN_OUTPUT = re.compile(r"the launcher (died|is gone)")
DEATH_IN_LOG = re.compile(r"velmora-launcher: fatal signal")
# Every web-process end the launcher logs: reloaded, or left as it is right after a reload.
WEB_END_IN_LOG = re.compile(r"velmora-launcher: the web process ended")
FIRST_FAILURE = re.compile(r"soak: stopped.*|.*FAILED.*")


def classify(output, launcher_log):
    """(how the run ended, web-process crashes in it, the line that tells its failure or '')."""
    crashes = len(WEB_END_IN_LOG.findall(launcher_log))
    failure = FIRST_FAILURE.search(output)
    told = failure.group(0).strip() if failure else ""
    if "e2e: all steps passed" in output:
        return PASSED, crashes, ""
    died = DEATH_IN_OUTPUT.search(output) or DEATH_IN_LOG.search(launcher_log)
    if died:
        return LAUNCHER_DIED, crashes, told or died.group(0)
    return (WEB_CRASH if crashes else FAILED), crashes, told


def read(path):
    return path.read_text(errors="replace") if path.exists() else ""


def classify_kept(folder):
    folder = pathlib.Path(folder)
    return classify(read(folder / "output.log"), read(folder / "webdriver.log"))


def crashes_text(n):
    return f"{n} web-process crash{'' if n == 1 else 'es'} survived"


def run_line(folder):
    outcome, crashes, told = classify_kept(folder)
    output = read(pathlib.Path(folder) / "output.log")
    if outcome == PASSED:
        figures = re.search(r"[0-9]+ rounds, [0-9]+ actions", output)
        return f"no launcher death ({figures.group(0) if figures else 'no figures'}" + \
            (f", {crashes_text(crashes)})" if crashes else ")")
    if outcome == LAUNCHER_DIED:
        return f"LAUNCHER DIED: {told}"
    if outcome == WEB_CRASH:
        return f"stopped by a web-process crash that the launcher survived ({crashes_text(crashes)}): {told}"
    return f"FAILED: {told}"


def total(runs_folder):
    """(summary line, exit status) over every numbered run folder."""
    folders = sorted((p for p in pathlib.Path(runs_folder).iterdir() if p.is_dir() and p.name.isdigit()),
                     key=lambda p: int(p.name))
    counts = {PASSED: 0, LAUNCHER_DIED: 0, WEB_CRASH: 0, FAILED: 0}
    crashes = 0
    for folder in folders:
        outcome, n, _ = classify_kept(folder)
        counts[outcome] += 1
        crashes += n
    line = (f"soak: {len(folders)} run{'' if len(folders) == 1 else 's'}: {counts[PASSED]} passed, {counts[LAUNCHER_DIED]} with a launcher death, "
            f"{counts[WEB_CRASH]} stopped by a web-process crash the launcher survived, {counts[FAILED]} failed "
            f"otherwise; {crashes_text(crashes)} in all")
    return line, 1 if counts[LAUNCHER_DIED] or counts[FAILED] else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "run":
        print(run_line(argv[2]))
        return 0
    if len(argv) == 3 and argv[1] == "total":
        line, status = total(argv[2])
        print(line)
        return status
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

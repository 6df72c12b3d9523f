"""The launcher end to end in its real window, driven through WebKitGTK's WebDriver.

Runs inside a virtual display and a private session bus with a throwaway keyring
(see run.sh). Starts the demo site on the port compiled into the launcher and
WebKitWebDriver on a free port, then walks what a member does, in order, with a
screenshot after every step. The steps depend on each other, so the first failure
ends the run.
"""

import argparse
import hashlib
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import time
import traceback
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, TimeoutException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

from soak import Soak, soak_env

SOURCE = pathlib.Path(__file__).resolve().parents[2]
RELEASE_VERSION = "99.0.0"
SLUG = "moonlit-letters"
TITLE = "Moonlit Letters"
SESSION_LIMIT_S = 60  # creating a session hangs without a time-out when the app is not driveable
WAIT_S = 30
# How long the launcher may take to tell a failure: the library session gives up on the site after 10 s.
NOTICE_S = 15
SITE_TROUBLE = "The site is having trouble right now. Please try again in a few minutes."
OFFLINE = "You seem to be offline, or the site can't be reached. Check your connection and try again."
SESSION_ENDED = "Your session has ended. Log in again to keep using your account here."


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, what):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"{what} ended with status {process.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"{what} did not listen on port {port}")


class SessionTimeout(Exception):
    pass


def _session_timeout(signum, frame):
    raise SessionTimeout(f"no WebDriver session within {SESSION_LIMIT_S} s")


class Run:
    def __init__(self, build, port):
        self.build = pathlib.Path(build).resolve()
        self.port = port
        self.origin = f"http://127.0.0.1:{port}"
        self.launcher = self.build / "src/desktop/linux/launcher/velmora-launcher"
        self.shots = self.build / "e2e-screenshots"
        self.shots.mkdir(parents=True, exist_ok=True)
        for old in self.shots.glob("*.png"):
            old.unlink()
        self.work = self.build / "e2e-work"
        subprocess.run(["rm", "-rf", str(self.work)], check=True)
        self.work.mkdir()
        self.data_dir = pathlib.Path(os.environ["XDG_DATA_HOME"]) / "com.quenwick.launcher"
        self.home = pathlib.Path(os.environ["HOME"])
        self.processes = []
        self.driver = None
        self.shot_number = 0

    # --- the world around the window -------------------------------------------------

    def start(self):
        self.fake_browser()
        self.make_games()
        self.make_portable_copy()
        self.site = self.spawn([str(self.build / "tools/demo-site/demo-site"), "--port", str(self.port),
                                "--games", str(self.games), "--oldest",
                                "--release", str(self.release), "--release-version", RELEASE_VERSION,
                                # Slow enough to watch the install's progress in two views, also on a
                                # machine busy with other work (about 12 s for a demo game).
                                "--bundle-rate", "20000"], "site")
        wait_for_port(self.port, self.site, "the demo site")
        # The demo game closes by itself; a short play keeps the run short.
        os.environ["VMQ_DEMO_GAME_SECONDS"] = "3"
        self.start_driver()

    def start_driver(self, append=False):
        """WebKitWebDriver on a free port; the launchers it starts log into its log."""
        self.driver_port = free_port()
        self.webdriver = self.spawn(["WebKitWebDriver", f"--port={self.driver_port}"], "webdriver", append)
        wait_for_port(self.driver_port, self.webdriver, "WebKitWebDriver")

    def make_games(self):
        self.games = self.work / "games"
        subprocess.run(["/usr/bin/python3", str(SOURCE / "tools/demo-site/make_demo_games.py"), str(self.games),
                        "--game-binary", str(self.build / "tools/demo-game/demo-game")], check=True)

    def make_portable_copy(self):
        """A portable copy (marked beside its program) shows a newer release as a banner."""
        folder = self.work / "portable"
        folder.mkdir()
        self.portable = folder / "velmora-launcher"
        self.portable.write_bytes(self.launcher.read_bytes())
        self.portable.chmod(0o755)
        (folder / ".portable").touch()
        self.release = self.work / "velmora-launcher-linux-x86_64.tar.gz"
        # A release states its own version inside what is signed.
        stated = self.work / "release-files"
        stated.mkdir()
        (stated / "release-version.txt").write_text(RELEASE_VERSION + "\n")
        subprocess.run(["tar", "-czf", str(self.release), "-C", str(folder), ".",
                        "-C", str(stated), "release-version.txt"], check=True)
        subprocess.run(["minisign", "-S", "-s", str(self.build / "e2e-key.sec"), "-m", str(self.release)],
                       check=True, stdout=subprocess.DEVNULL)

    def publish(self, slug, version):
        request = urllib.request.Request(f"{self.origin}/demo/publish?slug={slug}&version={version}", data=b"")
        with urllib.request.urlopen(request, timeout=10) as answer:
            assert answer.status == 200, f"publishing {slug} {version}: {answer.status}"

    def fault(self, mode, endpoint=None, path=None, method=None, ms=None):
        """Sets how the demo site answers an endpoint under its REST base ("*": all) or a path."""
        query = {"mode": mode, "endpoint": endpoint, "path": path, "method": method, "ms": ms}
        query = "&".join(f"{k}={urllib.parse.quote(str(v), safe='/*')}" for k, v in query.items() if v is not None)
        request = urllib.request.Request(f"{self.origin}/demo/fault?{query}", data=b"")
        with urllib.request.urlopen(request, timeout=10) as answer:
            assert answer.status == 200, f"setting fault {query}: {answer.status}"

    def reset_faults(self):
        request = urllib.request.Request(f"{self.origin}/demo/fault?reset", data=b"")
        with urllib.request.urlopen(request, timeout=10) as answer:
            assert answer.status == 200, f"resetting the faults: {answer.status}"

    def alive(self):
        """The launcher's process is still there (not ended, not a zombie)."""
        try:
            state = pathlib.Path(f"/proc/{self.launcher_pid()}/stat").read_text().split(") ")[1][0]
        except FileNotFoundError:
            return False
        return state not in "ZX"

    def spawn(self, argv, name, append=False):
        log = open(self.work / f"{name}.log", "ab" if append else "wb")
        process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(process)
        return process

    def fake_browser(self):
        """The desktop's web browser is a fetch of the page: opening the pairing page approves the code."""
        home = pathlib.Path(os.environ["XDG_DATA_HOME"])
        apps = home / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        log = self.work / "browser.log"
        (apps / "e2e-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=E2E browser\n"
            f"Exec=sh -c 'echo \"$1\" >>{log}; curl -fsS -o /dev/null \"$1\"' browser %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n")
        config = pathlib.Path(os.environ["XDG_CONFIG_HOME"])
        config.mkdir(parents=True, exist_ok=True)
        (config / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n"
            "x-scheme-handler/https=e2e-browser.desktop\n")

    def stop(self):
        self.quit_window()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()

    # --- the window --------------------------------------------------------------------

    def open_window(self, env=None):
        """A new session: WebKitWebDriver starts the portable copy through a wrapper that notes its pid.
        With `env`, the launcher runs with those variables set, core dumps on, in the work folder."""
        binary = self.portable
        wrapper = self.work / "launcher.sh"
        self.pid_file = self.work / "launcher.pid"
        self.pid_file.unlink(missing_ok=True)
        extra = ""
        if env:
            extra = f'ulimit -c unlimited 2>/dev/null\ncd "{self.work}"\n' + "".join(
                f"export {name}='{value}'\n" for name, value in env.items())
        wrapper.write_text(f'#!/bin/sh\necho $$ >"{self.pid_file}"\n{extra}exec "{binary}" "$@"\n')
        wrapper.chmod(0o755)
        options = ArgOptions()
        options.set_capability("webkitgtk:browserOptions", {"binary": str(wrapper), "args": ["--automation"]})
        signal.signal(signal.SIGALRM, _session_timeout)
        signal.alarm(SESSION_LIMIT_S)
        try:
            self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.driver_port}", options=options)
        finally:
            signal.alarm(0)
        self.driver.set_script_timeout(WAIT_S)

    def log_tail(self, name, lines=40):
        """The last lines of a process's log (the launcher's goes to the WebDriver's)."""
        path = self.work / f"{name}.log"
        return path.read_text(errors="replace").splitlines(keepends=True)[-lines:] if path.exists() else []

    def launcher_pid(self):
        return int(self.pid_file.read_text())

    def reattach_window(self):
        """WebKit ends the WebDriver session of a page whose web process died. A second driver, pointed at the
        launcher's inspector server, starts a new session on the same window."""
        environ = pathlib.Path(f"/proc/{self.launcher_pid()}/environ").read_bytes().split(b"\0")
        server = next(e for e in environ if e.startswith(b"WEBKIT_INSPECTOR_SERVER=")).split(b"=", 1)[1].decode()
        port = free_port()
        driver = self.spawn(["WebKitWebDriver", f"--port={port}", f"--target={server}"], "webdriver-reattached")
        wait_for_port(port, driver, "the second WebKitWebDriver")
        options = ArgOptions()
        options.set_capability("webkitgtk:browserOptions", {"binary": str(self.portable), "args": ["--automation"]})
        signal.signal(signal.SIGALRM, _session_timeout)
        signal.alarm(SESSION_LIMIT_S)
        try:
            self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        finally:
            signal.alarm(0)
        self.driver.set_script_timeout(WAIT_S)

    def reopen_window(self):
        """Ends the launcher and opens a new one through a new first driver: the one that started it still
        counts the session that WebKit ended."""
        pid = self.launcher_pid()
        self.quit_window()
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + WAIT_S
        while self.alive():
            assert time.monotonic() < deadline, "the launcher did not end on SIGTERM"
            time.sleep(0.1)
        self.webdriver.terminate()
        self.webdriver.wait(10)
        self.start_driver(append=True)
        self.open_window()

    def kill_web_processes(self):
        """SIGKILLs the launcher's WebKit web processes, as a crash of WebKit would end them; their pids."""
        launcher = self.launcher_pid()
        killed = []
        for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
            try:
                text = stat.read_text()
            except OSError:
                continue
            name, rest = text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()
            if int(rest[1]) == launcher and name.startswith("WebKitWebProces"):
                os.kill(int(stat.parent.name), signal.SIGKILL)
                killed.append(int(stat.parent.name))
        assert killed, "the launcher has no web process"
        return killed

    def quit_window(self):
        if self.driver is None:
            return
        try:
            self.driver.quit()
        except Exception:
            pass
        self.driver = None

    def wait(self, condition, timeout=WAIT_S, message=""):
        # Views draw themselves again as answers come: an element found a moment ago may be gone.
        return WebDriverWait(self.driver, timeout, poll_frequency=0.1,
                             ignored_exceptions=[StaleElementReferenceException]).until(condition, message)

    def find(self, css, timeout=WAIT_S):
        return self.wait(EC.visibility_of_element_located((By.CSS_SELECTOR, css)), timeout, f"no visible {css}")

    def click(self, css, timeout=WAIT_S):
        # Finding and clicking are one step of the wait: a view drawn again between the two
        # (a refresh that lands) makes the click stale, and the next poll finds the new element.
        clickable = EC.element_to_be_clickable((By.CSS_SELECTOR, css))

        def click_it(driver):
            element = clickable(driver)
            if not element:
                return False
            element.click()
            return element

        return self.wait(click_it, timeout, f"no clickable {css}")

    def wait_text(self, css, text, timeout=WAIT_S):
        self.wait(EC.text_to_be_present_in_element((By.CSS_SELECTOR, css), text), timeout,
                  f"{css} never showed {text!r}")

    def gone(self, css, timeout=WAIT_S):
        self.wait(EC.invisibility_of_element_located((By.CSS_SELECTOR, css)), timeout, f"{css} stayed")

    def x_keys(self, *keys):
        """Presses keys through the X server, as a member's keyboard does. WebDriver's key actions are made
        inside the web view and never take the keyboard's own forms (Shift+Tab arrives as ISO_Left_Tab)."""
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.launcher_pid())],
                                capture_output=True, text=True, timeout=WAIT_S, check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=WAIT_S)
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=WAIT_S)

    def desktop_screenshot(self, name):
        """The whole display, for what is not in the page: the game's window, the folder dialog."""
        self.shot_number += 1
        path = self.shots / f"{self.shot_number:02d}-{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], check=True)
        return path

    def screenshot(self, name):
        # The first frame after a change may still be on screen: let two frames pass.
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done()));")
        self.shot_number += 1
        path = self.shots / f"{self.shot_number:02d}-{name}.png"
        self.driver.save_screenshot(str(path))
        return path


def stored_token():
    """The launcher's token in the session's keyring, or '' when there is none."""
    found = subprocess.run(["secret-tool", "lookup", "service", "vmq-launcher", "user", "token"],
                           capture_output=True, text=True)
    return found.stdout.strip()


def tree(folder):
    """Relative path -> SHA-256 of every file below the folder."""
    folder = pathlib.Path(folder)
    return {str(p.relative_to(folder)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def write_saves(folder, count, size, seed):
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        (folder / f"{i + 1}-{seed}.save").write_bytes(hashlib.sha256(f"{seed}/{i}".encode()).digest() * (size // 32))


def step(function):
    function.is_step = True
    return function


class Steps:
    def __init__(self, run):
        self.run = run
        self.saves = run.home / ".renpy" / "MoonlitLetters-1718000000"

    # --- pieces the steps share --------------------------------------------------------

    def open_game(self):
        r = self.run
        r.click('[data-nav="browse"]')
        r.click(f'#ma [data-slug="{SLUG}"]')
        r.find(".detail-primary-btn")

    def open_backups(self):
        r = self.run
        self.open_game()
        r.click(".save-backups-btn")
        r.find(".backup-panel h4")

    def close_backups(self):
        r = self.run
        r.click(".modal-close")
        r.gone(".backup-panel")

    def panel_action(self, css, message, confirm=False, timeout=WAIT_S):
        r = self.run
        r.click(f".backup-panel {css}")
        if confirm:
            r.click('[data-answer="confirm"]')
        r.wait_text(".backup-panel .backup-message", message, timeout)

    def backup_rows(self):
        return [row.text for row in self.run.driver.find_elements(By.CSS_SELECTOR, ".backup-panel .backup-row")]

    def restore_button_of(self, kind, newest=True):
        """The Restore button of the newest (or oldest) backup of that kind."""
        rows = self.run.driver.find_elements(By.CSS_SELECTOR, ".backup-panel .backup-row")
        rows = [row for row in rows if f"· {kind} ·" in row.text]
        assert rows, f"no {kind} backup among {self.backup_rows()}"
        return (rows[0] if newest else rows[-1]).find_element(By.CSS_SELECTOR, "[data-restore]")

    def open_game_of(self, slug):
        r = self.run
        r.click('[data-nav="browse"]')
        r.click(f'#ma [data-slug="{slug}"]')
        r.find(".detail-primary-btn")

    def notice(self, title, summary, detail):
        """A notice titled `title` shows the member's sentence first and the exact failure text beneath."""
        r = self.run
        r.wait_text(".modal h3", title, timeout=NOTICE_S)
        r.wait_text(".modal .failure-summary", summary)
        r.wait_text(".modal .failure-detail", detail)
        r.screenshot("notice-" + re.sub(r"[^a-z]+", "-", title.lower()).strip("-"))

    def close_notice(self):
        r = self.run
        r.click(".modal .modal-close")
        r.gone(".modal-overlay")

    def settled(self):
        """Nothing left turning: no loader, spinner or busy button, and the launcher is up. Work that ends
        a moment after what a step waited for (a Refresh redraws after its banner went) may finish first."""
        r = self.run
        assert r.alive(), "the launcher is gone"

        def busy(driver):
            return driver.execute_script(
                "const texts = ['Loading calendar…', 'Retrying…', 'Saving…', 'Installing…', 'Opening browser…'];"
                "const found = [...document.querySelectorAll('.boot-loader, .update-spinner, [aria-busy=\"true\"]')]"
                ".map((e) => e.className);"
                "for (const e of document.querySelectorAll('button, p, span, div'))"
                "  if (e.children.length === 0 && texts.includes(e.textContent.trim())) found.push(e.textContent.trim());"
                "return found;")

        try:
            r.wait(lambda d: not busy(d), 5)
        except TimeoutException:
            raise AssertionError(f"still busy: {busy(r.driver)}") from None

    def shown_across_reload(self, css, timeout=WAIT_S):
        """Waits for `css` while the page reloads: a command that meets the unload fails, and the next poll
        asks the new page."""
        def visible(driver):
            try:
                return any(e.is_displayed() for e in driver.find_elements(By.CSS_SELECTOR, css))
            except WebDriverException:
                return False

        self.run.wait(visible, timeout, f"no visible {css}")

    def crash_and_reattach(self):
        """Kills the web processes and drives the window the launcher reloads; the time of the kill."""
        r = self.run
        reloads = "".join(r.log_tail("webdriver", 100000)).count("reloading the pages")
        killed_at = time.monotonic()
        r.kill_web_processes()
        r.wait(lambda d: "".join(r.log_tail("webdriver", 100000)).count("reloading the pages") > reloads,
               message="the launcher did not reload the pages")
        r.reattach_window()
        self.shown_across_reload("#logout-btn")
        return killed_at

    def download_row(self, slug):
        """The text of the Downloads row of the game, '' when it has none."""
        rows = self.run.driver.find_elements(
            By.XPATH, f"//div[contains(@class,'dl-row')][.//button[@data-slug='{slug}']]")
        return rows[0].text if rows else ""

    def installed_slugs(self):
        records = self.run.data_dir / "installed.json"
        return set(re.findall(r'"slug"\s*:\s*"([^"]+)"', records.read_text())) if records.exists() else set()

    def install_path(self):
        return pathlib.Path(self.run.find(".install-path").get_attribute("title"))

    def choose_folder(self, folder):
        """Answers the folder dialog the way a user does: type the path into its location field."""
        title = f"Select a save folder for {TITLE}"
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title],
                                capture_output=True, text=True, timeout=WAIT_S, check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=WAIT_S)
        # From the home folder (the dialog may open on "Recent", where a typed path is not taken).
        for keys in (["key", "alt+Home"], ["key", "ctrl+l"], ["type", "--delay", "5", str(folder) + "/"]):
            subprocess.run(["xdotool", keys[0], "--window", window, *keys[1:]], check=True)
            time.sleep(0.3)
        self.run.desktop_screenshot("save-folder-dialog")
        subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True)

    # --- the steps ---------------------------------------------------------------------

    @step
    def pair(self):
        r = self.run
        r.open_window()
        r.find("#pair")
        r.screenshot("pairing-screen")
        # A site in trouble: the pairing screen says so, with the exact text beneath, and can start again.
        r.fault("503", endpoint="/session/start")
        r.click("#pair")
        r.wait_text("#status", f"Couldn't start sign-in: {SITE_TROUBLE}", timeout=NOTICE_S)
        r.wait_text(".failure-detail", "HTTP status server error (503 Service Unavailable)")
        r.screenshot("pairing-site-in-trouble")
        r.fault("normal", endpoint="/session/start")
        r.click("#pair")
        # The browser opens the pairing page, which approves the code; the next poll pairs.
        r.find("#logout-btn")
        assert stored_token(), "pairing stored no token in the keyring"

    @step
    def library(self):
        r = self.run
        r.click('[data-nav="browse"]')
        r.find(f'#ma [data-slug="{SLUG}"]')
        slugs = {e.get_attribute("data-slug") for e in r.driver.find_elements(By.CSS_SELECTOR, "#ma [data-slug]")}
        assert {"moonlit-letters", "quiet-harbor"} <= slugs, f"the library shows {slugs}"

    @step
    def shift_tab_stays_in_dialog(self):
        """Shift+Tab from the first control of a dialog, pressed on the keyboard, goes round inside it."""
        r = self.run
        r.click('[data-nav="settings"]')
        r.click("#clear-cache-btn")
        r.find('.modal [data-answer="cancel"]')

        def focused(driver):
            return driver.execute_script(
                "const e = document.activeElement;"
                "return [Boolean(e && e.closest('[role=dialog]')), e ? e.textContent.trim() || e.tagName : ''];")

        def expect_focus(label, why):
            try:
                r.wait(lambda d: focused(d) == [True, label], 5)
            except TimeoutException:
                raise AssertionError(f"{why}: [in the dialog, focused] = {focused(r.driver)}") from None

        expect_focus("Cancel", "the dialog did not open on Cancel")
        r.x_keys("shift+Tab")
        expect_focus("Clear", "Shift+Tab from Cancel did not go round to Clear")
        r.x_keys("Tab")
        expect_focus("Cancel", "Tab from Clear did not go round to Cancel")
        r.screenshot("shift-tab-in-dialog")
        r.x_keys("Escape")
        r.gone(".modal-overlay")

    @step
    def install(self):
        r = self.run
        self.open_game()
        r.wait_text(".detail-primary-btn", "Install v1.0")
        r.click(".detail-primary-btn")
        # The game page's hero shows the transfer under the button that started it.
        r.wait(lambda d: re.search(r"Downloading · .*/s · \d+s download remaining",
                                   d.find_element(By.CSS_SELECTOR, f'[data-herolabel="{SLUG}"]').text),
               message="the game page showed no transfer progress in its hero")
        r.screenshot("install-progress-game-page")
        # The Downloads view shows the transfer as it goes: phase, rate, time left and bytes.
        r.click('[data-nav="downloads"]')
        r.wait(lambda d: re.search(r"Downloading · .*/s · \d+s download remaining",
                                   d.find_element(By.CSS_SELECTOR, f'[data-proglabel="{SLUG}"]').text),
               message="the Downloads view showed no transfer progress")
        r.screenshot("install-progress")
        self.open_game()
        r.wait_text(".detail-primary-btn", "Play", timeout=120)
        self.install_folder = self.install_path()
        assert (self.install_folder / "game/demo.txt").read_text().split("\n")[1] == "1.0"
        r.click('[data-nav="library"]')
        r.find(f'#ma [data-slug="{SLUG}"]')

    @step
    def one_figure_while_one_large_file_moves(self):
        """The second game's first install (uninstalled again after): while its one large file moves, the percentage and the sizes follow the
        transferred bytes as the rate and the time left do, so what the sizes say is left is what the time
        left says at that rate, instead of waiting for the file to finish."""
        r = self.run
        other = "quiet-harbor"
        self.open_game_of(other)
        r.wait_text(".detail-primary-btn", "Install v")
        r.click(".detail-primary-btn")
        seen = []
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            text = r.driver.execute_script(
                "const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                f'[data-herolabel="{other}"]')
            if text is None and seen:
                break
            if text and text.startswith("Downloading"):
                seen.append(text)
            time.sleep(0.1)
        r.wait_text(".detail-primary-btn", "Play", timeout=60)
        unit = {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3}
        figure = re.compile(r"Downloading · ([\d.]+) (B|KB|MB|GB)/s · (\d+)s download remaining · (\d+)% · "
                            r"([\d.]+) (B|KB|MB|GB) / ([\d.]+) (B|KB|MB|GB)$")
        checked = []
        for text in seen:
            m = figure.search(text)
            if not m:
                continue
            rate = float(m.group(1)) * unit[m.group(2)]
            seconds, percent = int(m.group(3)), int(m.group(4))
            left = float(m.group(7)) * unit[m.group(8)] - float(m.group(5)) * unit[m.group(6)]
            # Shown rounded: the seconds up, the rate and both sizes to the nearest unit.
            slack = seconds * 512 + 2048
            assert (seconds - 1) * rate - slack <= left <= seconds * rate + slack, \
                f"the sizes leave {left:.0f} bytes but the time left says {seconds} s at {rate:.0f} B/s: {text}"
            checked.append(percent)
        assert len(checked) >= 3, f"too few figures while downloading: {seen}"
        assert checked == sorted(checked), f"the percentage went back: {checked}"
        assert any(10 <= p <= 90 for p in checked), f"no percentage on the way: {checked}"
        # The later steps find the game as the site first offers it.
        r.click(".uninstall-btn")
        r.click('[data-answer="confirm"]')
        r.wait_text(".detail-primary-btn", "Install v")

    @step
    def install_through_web_process_crash(self):
        """The web process dies while the second game installs: the launcher reloads the pages, which show the
        install still running (its Downloads row and its card, with progress), and then the game as installed.
        WebKit ends the WebDriver session with the web process, so a second driver takes the window over."""
        r = self.run
        other = "quiet-harbor"
        self.open_game_of(other)
        r.wait_text(".detail-primary-btn", "Install v")
        r.click(".detail-primary-btn")
        r.wait(lambda d: d.find_element(By.CSS_SELECTOR, f'[data-herolabel="{other}"]').text.startswith("Downloading"),
               message="the install never started downloading")
        r.kill_web_processes()
        r.wait(lambda d: "the web process ended (it crashed); reloading the pages" in
               "".join(r.log_tail("webdriver", 200)), message="the launcher did not reload the pages")
        r.reattach_window()
        self.shown_across_reload("#logout-btn")
        assert r.alive(), "the launcher died with its web process"
        r.click('[data-nav="downloads"]')
        r.find(f'[data-action="pause"][data-slug="{other}"]')
        r.wait(lambda d: re.search(r"Downloading · .*\d+%", d.find_element(
            By.CSS_SELECTOR, f'[data-proglabel="{other}"]').text),
            message="the reloaded Downloads view showed no progress of the running install")
        r.screenshot("install-after-web-process-crash")
        r.click('[data-nav="browse"]')
        card = f'#ma .cv[data-slug="{other}"]'
        r.wait_text(f"{card} .pill", "Installing…")
        r.find(f'{card} [data-proglabel="{other}"]')
        r.wait_text(f"{card} .pill", "▶ Play", timeout=120)
        assert other in self.installed_slugs(), "the install that the reloaded pages showed was not recorded"
        r.screenshot("installed-after-web-process-crash")
        # The later steps find the game as the site first offers it, in a window of the first driver.
        self.open_game_of(other)
        r.click(".uninstall-btn")
        r.click('[data-answer="confirm"]')
        r.wait_text(".detail-primary-btn", "Install v")
        r.reopen_window()

    @step
    def refresh_while_site_hangs(self):
        """A site that never answers its library: Refresh and Retry connection end offline, the window stays up."""
        r = self.run
        r.fault("hang", endpoint="/library")
        try:
            r.click("#refresh-btn")
            # The session gives up on the site after 10 s and shows its saved copy.
            r.find("#offline-banner", timeout=20)
            time.sleep(2)
            assert r.alive(), "the launcher died after Refresh against a hanging site"
            r.click("#offline-banner button")
            r.wait_text("#offline-banner button", "Retrying…")
            r.screenshot("retrying")
            r.wait_text("#offline-banner .offline-note", "Still offline", timeout=20)
            time.sleep(2)
            assert r.alive(), "the launcher died after Retry connection against a hanging site"
            self.settled()
        finally:
            r.reset_faults()
        r.click("#offline-banner button")
        r.gone("#offline-banner", timeout=20)

    @step
    def refresh_through_faults(self):
        """Refresh against a failing library: a server error stands in the saved library; a cut or malformed
        answer and an ended session are told in a sentence (the latter with Log in again)."""
        r = self.run
        r.fault("500", endpoint="/library")
        r.click("#refresh-btn")
        r.find("#offline-banner", timeout=NOTICE_S)
        assert not r.driver.find_elements(By.CSS_SELECTOR, ".modal"), "the saved library stood in with a notice"
        for mode, detail in (("cut", "error reading response body"), ("malformed", "error decoding response body")):
            r.fault(mode, endpoint="/library")
            r.click("#offline-banner button")
            self.notice("Could not reconnect", SITE_TROUBLE, detail)
            self.close_notice()
        r.fault("normal", endpoint="/library")
        r.fault("401", endpoint="/me")
        r.click("#refresh-btn")
        self.notice("Could not reconnect", SESSION_ENDED, "HTTP status client error (401 Unauthorized)")
        r.find(".modal .failure-login")
        self.close_notice()
        r.reset_faults()
        r.click("#refresh-btn")
        r.gone("#offline-banner", timeout=NOTICE_S)
        self.settled()

    @step
    def install_through_faults(self):
        """A second game's install fails at its manifest, then mid-transfer: each told over the game page, the
        game never shown or recorded as installed, and Downloads keeps the failure for a retry."""
        r = self.run
        other, title = "quiet-harbor", "Quiet Harbor"
        for faults, detail in (([("500", "/manifest", None)], "HTTP status server error (500 Internal Server Error)"),
                               ([("cut", "/bundle", None), ("drop", None, "/files/*")], "error")):
            for mode, endpoint, path in faults:
                r.fault(mode, endpoint=endpoint, path=path)
            self.open_game_of(other)
            r.wait_text(".detail-primary-btn", "Install v")
            r.click(".detail-primary-btn")
            r.wait_text(".modal h3", f"Couldn't install {title}", timeout=60)
            r.wait_text(".modal .failure-detail", detail)
            r.screenshot("install-failed")
            self.close_notice()
            r.reset_faults()
            r.wait_text(".detail-primary-btn", "Install v")
            assert other not in self.installed_slugs(), "a failed install was recorded as installed"
            r.click('[data-nav="downloads"]')
            r.click(f'[data-action="dismiss"][data-slug="{other}"]')
            r.gone(f'[data-action="dismiss"][data-slug="{other}"]')
            self.settled()

    @step
    def cancel_under_hanging_manifest(self):
        """Cancel while the site holds an install's manifest ends that install at once, and the next install
        starts at once rather than waiting behind it."""
        r = self.run
        other = "quiet-harbor"
        cancel = f'[data-action="cancel"][data-slug="{other}"]'
        r.fault("hang", endpoint="/manifest")
        try:
            for attempt in ("first", "next"):
                self.open_game_of(other)
                r.wait_text(".detail-primary-btn", "Install v")
                r.click(".detail-primary-btn")
                r.click('[data-nav="downloads"]')
                # Running (Pause beside Cancel), not queued behind an install that never ended.
                r.find(f'[data-action="pause"][data-slug="{other}"]')
                time.sleep(1)  # the manifest request reaches the site and hangs there
                r.click(cancel)
                started = time.monotonic()
                r.click('[data-answer="confirm"]')
                r.gone(cancel, timeout=10)
                took = time.monotonic() - started
                r.screenshot(f"cancelled-under-hanging-manifest-{attempt}")
                assert took < 3, f"the {attempt} install took {took:.1f} s to end after Cancel"
            assert other not in self.installed_slugs(), "a cancelled install was recorded as installed"
        finally:
            r.reset_faults()
        self.settled()

    @step
    def play(self):
        r = self.run
        self.open_game()
        r.click(".detail-primary-btn")
        r.wait_text(".detail-primary-btn", "Stop")
        # The game's window (the demo program), beside the launcher.
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                       check=True, timeout=WAIT_S, stdout=subprocess.DEVNULL)
        r.screenshot("playing")
        r.desktop_screenshot("playing-game-window")
        r.find(".rate-modal", timeout=60)
        r.wait_text(".rate-modal .rate-vchip", "1.0")
        r.screenshot("rate-prompt")
        r.click(".rate-modal .rate-dismiss")
        r.gone(".rate-modal")
        r.wait_text(".detail-primary-btn", "Play")

    @step
    def work_through_crash_reloads(self):
        """What the launcher does goes on through reloads of the pages after the web process died, and the
        pages show it again: a running game with Stop, an install with Pause and Cancel, the repair that a
        Verify cut by the crash found due, queued behind it. A Cancel confirmed just before the next death
        has its files discarded; that death, within 10 s of the reload, hides the pages behind a native
        message whose Reload brings them back."""
        r = self.run
        other = "quiet-harbor"
        r.quit_window()
        # A game that stays open through a reload of the pages.
        r.open_window(env={"VMQ_DEMO_GAME_SECONDS": "60"})
        r.find("#logout-btn")
        self.open_game()
        r.click(".detail-primary-btn")
        r.wait_text(".detail-primary-btn", "Stop")
        reloaded = self.crash_and_reattach()
        self.open_game()
        r.wait_text(".detail-primary-btn", "Stop")
        r.wait_text(".detail-hero", "● Running")
        r.screenshot("running-game-after-crash-reload")
        r.click(".detail-primary-btn")
        r.wait_text(".detail-primary-btn", "Play")
        # The next death must count as a first one.
        time.sleep(max(0.0, 10.5 - (time.monotonic() - reloaded)))

        (self.install_folder / "game/demo.txt").unlink()
        # The other game's install writes files one by one and then waits on the site for one of them, so
        # that it is still running, with files to discard, when it is cancelled.
        r.fault("500", endpoint="/bundle")
        r.fault("hang", path=f"/files/{other}/pc/game/audio/theme.ogg")
        self.open_game_of(other)
        r.wait_text(".detail-primary-btn", "Install v")
        r.click(".detail-primary-btn")
        other_folder = self.install_folder.parent.parent / other
        # (The launcher gives up on a file that sends nothing for 30 s: the rest stays well within that.)
        r.wait(lambda d: other_folder.exists() and any(p.is_file() for p in other_folder.rglob("*")),
               message="the other install wrote no file")
        self.open_game()
        r.click(".verify-btn")
        killed_at = self.crash_and_reattach()
        r.click('[data-nav="downloads"]')
        r.find(f'[data-action="pause"][data-slug="{other}"]')
        shown = time.monotonic() - killed_at
        reload_began = r.driver.execute_script("return performance.timeOrigin") / 1000 - (time.time() - shown)
        r.wait(lambda d: "Queued" in self.download_row(SLUG),
               message=f"the repair is not queued after the reload: {self.download_row(SLUG)!r}")
        r.screenshot("install-and-repair-after-crash-reload")
        print(f"e2e: from the web process's death to Downloads showing the running install again: {shown:.1f} s "
              f"(the reload began {reload_began:.2f} s after it; the rest includes the test's second WebDriver)",
              flush=True)

        r.click(f'[data-action="cancel"][data-slug="{other}"]')
        r.click('[data-answer="confirm"]')
        # The page's calls are on their way to the launcher; the install has not answered them yet.
        time.sleep(0.2)
        r.kill_web_processes()
        r.reset_faults()
        title = "The launcher's pages stopped"
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title],
                               capture_output=True, text=True, timeout=WAIT_S, check=True).stdout.split()
        r.desktop_screenshot("pages-stopped-message")
        subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], check=True, timeout=WAIT_S)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True, timeout=WAIT_S)
        r.wait(lambda d: "the pages are reloaded from the message" in "".join(r.log_tail("webdriver", 100000)),
               message="Reload pages did not reload them")
        r.reattach_window()
        self.shown_across_reload("#logout-btn")
        self.open_game()
        r.wait_text(".detail-primary-btn", "Play", timeout=120)
        r.wait(lambda d: (self.install_folder / "game/demo.txt").exists(), message="the repair did not run")
        assert other not in self.installed_slugs(), "the cancelled install was recorded as installed"
        left = [p for p in other_folder.rglob("*") if p.is_file()] if other_folder.exists() else []
        assert not left, f"the install cancelled before the crash left {len(left)} files"
        self.open_game_of(other)
        r.wait_text(".detail-primary-btn", "Install v")
        assert other not in self.installed_slugs(), "the install cancelled before the crash went on"
        r.reopen_window()

    @step
    def log_out_during_install(self):
        """Logging out while a game installs keeps the install going and in sight: after logging in again it
        shows with Pause and Cancel, and then as installed."""
        r = self.run
        other = "quiet-harbor"
        # The install waits on the site for one file until the member is back (within its 30 s).
        r.fault("500", endpoint="/bundle")
        r.fault("hang", path=f"/files/{other}/pc/game/audio/theme.ogg")
        try:
            self.open_game_of(other)
            r.wait_text(".detail-primary-btn", "Install v")
            r.click(".detail-primary-btn")
            r.find(f'[data-herolabel="{other}"]')
            r.click('[data-nav="settings"]')
            r.click("#logout-btn")
            self.shown_across_reload("#pair")
            r.click("#pair")
            self.shown_across_reload("#logout-btn")
            r.click('[data-nav="downloads"]')
            r.find(f'[data-action="pause"][data-slug="{other}"]')
            r.screenshot("install-after-logout-and-login")
        finally:
            r.reset_faults()
        self.open_game_of(other)
        r.wait_text(".detail-primary-btn", "Play", timeout=120)
        assert other in self.installed_slugs(), "the install went on after the logout but was not recorded"
        r.click(".uninstall-btn")
        r.click('[data-answer="confirm"]')
        r.wait_text(".detail-primary-btn", "Install v")

    @step
    def back_up_saves(self):
        r = self.run
        write_saves(self.saves, 5, 4096, "first")
        self.open_backups()
        r.click('.backup-panel [data-save="add"]')
        self.choose_folder(self.saves)
        r.wait_text(".backup-panel .save-roots", str(self.saves))
        # The folder dialog has closed: the focus is back inside the panel's dialog, on the button that
        # opened it, not on the page behind.
        r.wait(lambda d: d.execute_script(
            "const el = document.activeElement;"
            "return el.dataset.save === 'add' && el.closest('[role=\"dialog\"]') !== null;"),
            message="the focus did not come back to Add save folder after the folder dialog")
        automatic = r.find('.backup-panel input[data-save="automatic"]')
        if not automatic.is_selected():
            automatic.click()
            r.wait(lambda d: d.find_element(By.CSS_SELECTOR, '.backup-panel input[data-save="automatic"]').is_selected())
        self.panel_action('[data-save="backup"]', "Backup created and verified.")
        self.backed_up = tree(self.saves)
        assert any("· manual ·" in row for row in self.backup_rows()), self.backup_rows()

    @step
    def update(self):
        r = self.run
        self.close_backups()
        # Play on after the backup: these saves are what the update must keep safe.
        write_saves(self.saves, 3, 4096, "second")
        self.before_update = tree(self.saves)
        r.publish(SLUG, "1.1")
        r.click("#refresh-btn")
        self.open_game()
        # The site refuses to sign the downloads: the update is told as failed where it was started, and
        # the game stays playable at its version.
        r.fault("503", endpoint="/sign")
        r.click(".detail-update-btn")
        self.notice(f"Couldn't update {TITLE}", SITE_TROUBLE, "HTTP status server error (503 Service Unavailable)")
        self.close_notice()
        r.reset_faults()
        assert (self.install_folder / "game/demo.txt").read_text().split("\n")[1] == "1.0"
        # The refused update changed no file and left no unfinished-update mark: "▶ Play" starts the game.
        assert not (self.install_folder / ".vmq-updating.json").exists(), "a refused update left its mark"
        r.wait_text(".detail-primary-btn", "Play")
        r.click(".detail-primary-btn")
        r.wait_text(".detail-primary-btn", "Stop")
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                       check=True, timeout=WAIT_S, stdout=subprocess.DEVNULL)
        r.screenshot("playing-after-refused-update")
        # The demo game closes by itself; its version was rated "Not now" when it was first played.
        r.wait_text(".detail-primary-btn", "Play", timeout=60)
        r.click('[data-nav="downloads"]')
        r.click(f'[data-action="dismiss"][data-slug="{SLUG}"]')
        self.open_game()
        r.click(".detail-update-btn")
        r.wait_text(".detail-primary-btn", "Play", timeout=120)
        assert (self.install_folder / "game/demo.txt").read_text().split("\n")[1] == "1.1"
        assert (self.install_folder / "game/epilogue.txt").exists(), "the update added no epilogue"
        assert tree(self.saves) == self.before_update, "the update changed the saves"
        r.screenshot("updated")
        r.click(".save-backups-btn")
        r.find(".backup-panel .backup-row")
        rows = self.backup_rows()
        assert any("v1.0 · automatic ·" in row for row in rows), f"no automatic backup before the update: {rows}"

    @step
    def restore(self):
        r = self.run
        self.restore_button_of("manual").click()
        r.click('[data-answer="confirm"]')
        r.wait_text(".backup-panel .backup-message", "Saves restored.")
        assert tree(self.saves) == self.backed_up, "the restore did not bring back the backed-up saves"
        rows = self.backup_rows()
        assert any("· pre-restore ·" in row for row in rows), f"no backup of the saves before the restore: {rows}"

    @step
    def recover_after_killed_restore(self):
        r = self.run
        # Saves big enough that the restore is still copying when the launcher dies.
        write_saves(self.saves / "big", 3000, 16384, "big")
        self.panel_action('[data-save="backup"]', "Backup created and verified.", timeout=180)
        # Lose every fifth save, so that the restore has something to bring back.
        for lost in list((self.saves / "big").glob("*-big.save"))[::5]:
            lost.unlink()
        before = tree(self.saves)
        self.restore_button_of("manual").click()
        r.click('[data-answer="confirm"]')
        journals = r.data_dir / "save-backups"
        deadline = time.monotonic() + 120
        while not any(journals.glob("*/restore-journal")):
            assert time.monotonic() < deadline, "the restore never wrote its journal"
            time.sleep(0.002)
        os.kill(r.launcher_pid(), signal.SIGKILL)
        r.quit_window()
        assert any(journals.glob("*/restore-journal")), "the restore finished before the launcher was killed"

        r.open_window()
        # At start the launcher opens the panel of the game whose restore was interrupted.
        r.find('.backup-panel [data-save="recover"]')
        r.screenshot("recovery-pending")
        self.panel_action('[data-save="recover"]', "Recovery completed.", confirm=True, timeout=180)
        assert tree(self.saves) == before, "recovery did not bring back the saves from before the restore"
        assert not any(journals.glob("*/restore-journal")), "the journal outlived the recovery"
        leftovers = list(self.saves.parent.glob(".vmq-restore-*"))
        assert not leftovers, f"work folders outlived the recovery: {leftovers}"
        self.close_backups()

    @step
    def sprites(self):
        r = self.run
        r.click('[data-nav="sprites"]')
        r.click('.cast-row[data-char="mira"]')
        r.wait(lambda d: d.execute_script(
            "const images = [...document.querySelectorAll('.sprite-stage-art img')];"
            "return images.length > 0 && images.every((i) => i.complete && i.naturalWidth > 0)"
            " && images.every((i) => i.src.startsWith('sprite://'));"), message="the sprite images did not load")
        r.screenshot("sprite-composite")
        rows = r.driver.find_elements(By.CSS_SELECTOR, ".cast-row")
        live2d = [row for row in rows if row.find_element(By.CSS_SELECTOR, ".cast-kind").text == "L2D"]
        assert live2d, "the demo game's Live2D character is not in the cast"
        live2d[0].click()
        r.find("#l2d-canvas")
        r.gone("#l2d-status", timeout=60)

    @step
    def sprites_through_faults(self):
        """The site fails the published manifest: the view draws from the copy saved on the last visit."""
        r = self.run
        r.fault("503", endpoint="/sprites")
        r.click('[data-nav="home"]')
        r.click('[data-nav="sprites"]')
        r.find('.cast-row[data-char="mira"]', timeout=NOTICE_S)
        r.reset_faults()
        self.settled()

    @step
    def review_through_faults(self):
        """A review write that gets no reply reads as a sentence; a slow one says it may still be saved, then saves."""
        r = self.run
        self.open_game()
        # The connection drops without a reply.
        r.fault("drop", endpoint="/review")
        r.click(".rev-rate")
        r.click('.rate-modal [data-star="4"]')
        r.click(".rate-modal .rate-save")
        r.wait_text(".rate-status .failure-summary", OFFLINE, timeout=NOTICE_S)
        r.wait_text(".rate-status .failure-detail", "error sending request for url")
        r.screenshot("review-not-sent")
        r.fault("slow", endpoint="/review", ms=17000)
        r.click(".rate-modal .rate-save")
        r.wait_text(".rate-status", "Your review may still be saved", timeout=20)
        r.screenshot("review-may-still-be-saved")
        r.gone(".rate-modal", timeout=10)
        r.reset_faults()
        self.settled()

    @step
    def calendar_through_faults(self):
        r = self.run
        r.fault("500", endpoint="/calendar")
        r.click('[data-nav="calendar"]')
        r.wait_text("#ma", "Couldn't load the calendar. Try Refresh.", timeout=NOTICE_S)
        r.reset_faults()
        r.click('[data-nav="home"]')
        r.click('[data-nav="calendar"]')
        r.wait(lambda d: "Loading calendar" not in d.find_element(By.ID, "ma").text
               and "Couldn't load" not in d.find_element(By.ID, "ma").text, message="the calendar never loaded")
        self.settled()

    @step
    def self_update_banner(self):
        r = self.run
        r.wait_text("#vmq-update-msg", f"Launcher v{RELEASE_VERSION} is available.")
        r.screenshot("update-banner")
        # Check now with the banner up says what the launcher found.
        r.click('[data-nav="settings"]')
        r.click("#check-update-btn")
        r.wait_text(".modal h3", "Update available", timeout=NOTICE_S)
        r.wait_text(".modal .modal-body", f"Launcher v{RELEASE_VERSION} is available.")
        self.close_notice()
        r.click("#vmq-update-x")
        r.gone("#vmq-update-banner")
        # Dismissed for this run of the launcher: another view does not bring it back.
        r.click('[data-nav="home"]')
        r.find('[data-nav="home"].active')
        assert not r.driver.find_elements(By.ID, "vmq-update-banner"), "the banner came back"

    @step
    def boot_while_site_fails(self):
        """Every call to the site fails with 503 at start: the launcher opens offline on the saved library,
        then Retry connection brings it back online."""
        r = self.run
        r.quit_window()
        r.fault("503", endpoint="*", method="GET")
        try:
            r.open_window()
            r.find("#offline-banner", timeout=NOTICE_S)
            r.click('[data-nav="browse"]')
            r.find(f'#ma [data-slug="{SLUG}"]')
            r.screenshot("boot-offline")
            self.settled()
        finally:
            r.reset_faults()
        r.click("#offline-banner button")
        r.gone("#offline-banner", timeout=NOTICE_S)

    @step
    def failure_soak(self):
        """A window with forced garbage collections walks the failure paths round after round
        (VMQ_E2E_SOAK_SECONDS, 150 by default) and stays up."""
        r = self.run
        r.quit_window()
        r.open_window(env=soak_env())
        r.find("#logout-btn")
        soak = Soak(self, float(os.environ.get("VMQ_E2E_SOAK_SECONDS", "150")))
        try:
            soak.walk()
        except Exception:
            print(f"soak: stopped in round {soak.rounds + 1} after {soak.actions} actions; the launcher's log ends:\n"
                  + "".join(r.log_tail("webdriver")), flush=True)
            raise
        print(f"soak: {soak.rounds} rounds, {soak.actions} actions, no crash", flush=True)

    @step
    def log_out(self):
        r = self.run
        r.click("#logout-btn")
        r.find("#pair")
        assert stored_token() == "", "logging out left the token in the keyring"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--steps", help="only these steps, comma-separated (for working on one)")
    args = parser.parse_args()
    run = Run(args.build, args.port)
    steps = Steps(run)
    names = [name for name, f in Steps.__dict__.items() if getattr(f, "is_step", False)]
    if args.steps:
        names = [name for name in names if name in args.steps.split(",")]
    started = time.monotonic()
    failed = None
    try:
        run.start()
        for name in names:
            t0 = time.monotonic()
            try:
                getattr(steps, name)()
                if run.driver is not None:
                    assert run.alive(), f"the launcher died during {name}"
                    run.screenshot(name.replace("_", "-"))
            except Exception:
                failed = name
                traceback.print_exc()
                if run.driver is not None:
                    try:
                        run.screenshot(f"FAILED-{name}")
                    except Exception:
                        pass
                print(f"e2e: {name} FAILED ({time.monotonic() - t0:.1f} s)", flush=True)
                break
            print(f"e2e: {name} ok ({time.monotonic() - t0:.1f} s)", flush=True)
    finally:
        run.stop()
    print(f"e2e: {'failed at ' + failed if failed else 'all steps passed'} in {time.monotonic() - started:.1f} s; "
          f"screenshots in {run.shots}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""The launcher end to end in its real window, driven through WebKitGTK's WebDriver.

Runs inside a virtual display and a private session bus with a throwaway keyring
(see run.sh). Starts the demo site on the port compiled into the launcher and
WebKitWebDriver on a free port, then walks what a member does, in order, with a
screenshot after every step. The steps depend on each other, so the first failure
ends the run.
"""

import argparse
import os
import pathlib
import signal
import socket
import subprocess
import sys
import time
import traceback

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

SESSION_LIMIT_S = 60  # creating a session hangs without a time-out when the app is not driveable
WAIT_S = 30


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
        self.launcher = self.build / "src/platform/linux/launcher/velmora-launcher"
        self.shots = self.build / "e2e-screenshots"
        self.shots.mkdir(parents=True, exist_ok=True)
        for old in self.shots.glob("*.png"):
            old.unlink()
        self.work = self.build / "e2e-work"
        subprocess.run(["rm", "-rf", str(self.work)], check=True)
        self.work.mkdir()
        self.data_dir = pathlib.Path(os.environ["XDG_DATA_HOME"]) / "com.quenwick.launcher"
        self.processes = []
        self.driver = None
        self.shot_number = 0

    # --- the world around the window -------------------------------------------------

    def start(self):
        self.fake_browser()
        self.site = self.spawn([str(self.build / "tools/demo-site/demo-site"), "--port", str(self.port)], "site")
        wait_for_port(self.port, self.site, "the demo site")
        self.driver_port = free_port()
        self.webdriver = self.spawn(["WebKitWebDriver", f"--port={self.driver_port}"], "webdriver")
        wait_for_port(self.driver_port, self.webdriver, "WebKitWebDriver")

    def spawn(self, argv, name):
        log = open(self.work / f"{name}.log", "wb")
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

    def open_window(self, binary=None):
        """A new session: WebKitWebDriver starts the launcher through a wrapper that notes its pid."""
        binary = binary or self.launcher
        wrapper = self.work / "launcher.sh"
        self.pid_file = self.work / "launcher.pid"
        self.pid_file.unlink(missing_ok=True)
        wrapper.write_text(f'#!/bin/sh\necho $$ >"{self.pid_file}"\nexec "{binary}" "$@"\n')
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

    def launcher_pid(self):
        return int(self.pid_file.read_text())

    def quit_window(self):
        if self.driver is None:
            return
        try:
            self.driver.quit()
        except Exception:
            pass
        self.driver = None

    def wait(self, condition, timeout=WAIT_S, message=""):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.1).until(condition, message)

    def find(self, css, timeout=WAIT_S):
        return self.wait(EC.visibility_of_element_located((By.CSS_SELECTOR, css)), timeout, f"no visible {css}")

    def click(self, css, timeout=WAIT_S):
        element = self.wait(EC.element_to_be_clickable((By.CSS_SELECTOR, css)), timeout, f"no clickable {css}")
        element.click()
        return element

    def wait_text(self, css, text, timeout=WAIT_S):
        self.wait(EC.text_to_be_present_in_element((By.CSS_SELECTOR, css), text), timeout,
                  f"{css} never showed {text!r}")

    def gone(self, css, timeout=WAIT_S):
        self.wait(EC.invisibility_of_element_located((By.CSS_SELECTOR, css)), timeout, f"{css} stayed")

    def screenshot(self, name):
        # The first frame after a change may still be on screen: let two frames pass.
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done()));")
        self.shot_number += 1
        path = self.shots / f"{self.shot_number:02d}-{name}.png"
        self.driver.save_screenshot(str(path))
        return path


def step(function):
    function.is_step = True
    return function


class Steps:
    def __init__(self, run):
        self.run = run

    @step
    def pair(self):
        r = self.run
        r.open_window()
        r.find("#pair")
        r.screenshot("pairing-screen")
        r.click("#pair")
        # The browser opens the pairing page, which approves the code; the next poll pairs.
        r.find("#logout-btn", timeout=WAIT_S)

    @step
    def library(self):
        r = self.run
        r.click('[data-nav="browse"]')
        r.find('#ma [data-slug]')
        slugs = {e.get_attribute("data-slug") for e in r.driver.find_elements(By.CSS_SELECTOR, "#ma [data-slug]")}
        assert slugs, "the member's library shows no games"

    @step
    def log_out(self):
        r = self.run
        r.click("#logout-btn")
        r.find("#pair")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    run = Run(args.build, args.port)
    steps = Steps(run)
    names = [name for name, f in Steps.__dict__.items() if getattr(f, "is_step", False)]
    started = time.monotonic()
    failed = None
    try:
        run.start()
        for name in names:
            t0 = time.monotonic()
            try:
                getattr(steps, name)()
                if run.driver is not None:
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

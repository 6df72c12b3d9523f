"""The failure soak: the real window walked through the failure paths, round after round, with
JavaScriptCore collecting garbage far more often than usual, until its time is up.

The second round and every third after it log out and pair again; every round walks every view,
refreshes and retries against two library fault modes in turn, fails an install at its manifest in
the next fault mode, waits out a hanging library (a quiet gap of more than 10 s on the bridge),
fails an install on a malformed manifest and cancels one. After every action the launcher must
still be running; a death ends the soak with the tail of the launcher's log.

Used by the end-to-end step `failure_soak` (a bounded run) and by soak.sh (long runs).
"""

import os
import time

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By

SLUG = "quiet-harbor"
TITLE = "Quiet Harbor"
# Collections without pause, and dead objects scribbled over, make a heap object that is freed
# while still in use show up in minutes instead of hours.
GC_ENV = {"JSC_collectContinuously": "1", "JSC_useZombieMode": "1"}
LIBRARY_FAULTS = ["500", "503", "cut", "malformed", "drop", "slow"]
MANIFEST_FAULTS = ["500", "503", "401", "cut", "malformed", "drop"]
VIEWS = ["home", "library", "browse", "calendar", "sprites", "updates", "downloads", "settings"]
NOTICE_S = 20


class LauncherDied(AssertionError):
    pass


class Soak:
    def __init__(self, steps, seconds, log=print):
        self.steps = steps
        self.run = steps.run
        self.seconds = seconds
        self.log = log
        self.actions = 0
        self.rounds = 0

    # --- pieces -------------------------------------------------------------------------

    def check_alive(self, what):
        self.actions += 1
        if not self.run.alive():
            raise LauncherDied(f"the launcher died during {what} (round {self.rounds}, action {self.actions})")

    def close_modals(self):
        r = self.run
        try:
            for button in r.driver.find_elements(By.CSS_SELECTOR, ".modal .modal-close"):
                button.click()
            r.gone(".modal-overlay", timeout=5)
        except Exception:
            # Gone already, or the page was reloading: the caller's next step waits for what it needs.
            pass

    def press(self, css, timeout=30):
        """Clicks `css`, first closing any notice that a late answer (a slow library, say) opened over it."""
        deadline = time.monotonic() + timeout
        while True:
            self.close_modals()
            try:
                return self.run.click(css, timeout=3)
            except Exception:
                if time.monotonic() > deadline:
                    raise

    def wait_any(self, selectors, timeout):
        """The first of `selectors` that shows within `timeout`, or None."""
        found = []

        def any_shown(driver):
            for css in selectors:
                if any(e.is_displayed() for e in driver.find_elements(By.CSS_SELECTOR, css)):
                    found.append(css)
                    return True
            return False

        try:
            self.run.wait(any_shown, timeout, "nothing shown")
        except Exception:
            return None
        return found[0]

    def back_online(self):
        """With the faults cleared, Retry connection (or Refresh) brings the library back."""
        r = self.run
        r.reset_faults()
        self.close_modals()
        if r.driver.find_elements(By.CSS_SELECTOR, "#offline-banner"):
            self.press("#offline-banner button")
        else:
            self.press("#refresh-btn")
        r.gone("#offline-banner", timeout=NOTICE_S)

    # --- actions ------------------------------------------------------------------------

    def refresh_against(self, mode):
        r = self.run
        r.fault(mode, endpoint="/library", ms=3000 if mode == "slow" else None)
        self.press("#refresh-btn")
        self.wait_any(["#offline-banner", ".modal h3"], NOTICE_S)
        self.check_alive(f"Refresh against {mode}")
        self.close_modals()
        if r.driver.find_elements(By.CSS_SELECTOR, "#offline-banner button"):
            self.press("#offline-banner button")
            self.wait_any([".modal h3", "#offline-banner .offline-note"], NOTICE_S)
            self.check_alive(f"Retry connection against {mode}")
        self.back_online()
        if mode == "slow":
            # The held answer still lands, and may open its notice over what comes next.
            time.sleep(3.5)
            self.close_modals()
        self.check_alive(f"coming back online after {mode}")

    def hanging_library(self):
        """More than 10 s without a bridge message while the library hangs, twice."""
        r = self.run
        r.fault("hang", endpoint="/library")
        self.press("#refresh-btn")
        r.find("#offline-banner", timeout=NOTICE_S)
        self.check_alive("Refresh against a hanging library")
        self.press("#offline-banner button")
        r.wait_text("#offline-banner .offline-note", "Still offline", timeout=NOTICE_S)
        self.check_alive("Retry connection against a hanging library")
        self.back_online()

    def install_against(self, mode):
        r = self.run
        r.fault(mode, endpoint="/manifest")
        self.open_game()
        r.wait_text(".detail-primary-btn", "Install v")
        self.press(".detail-primary-btn")
        r.wait_text(".modal h3", f"Couldn't install {TITLE}", timeout=60)
        self.check_alive(f"an install failing with {mode} at the manifest")
        self.close_modals()
        r.reset_faults()
        self.dismiss_download()

    def cancel_install(self):
        """An install held at its manifest, cancelled from Downloads."""
        r = self.run
        r.fault("slow", endpoint="/manifest", ms=15000)
        self.open_game()
        r.wait_text(".detail-primary-btn", "Install v")
        self.press(".detail-primary-btn")
        self.press('[data-nav="downloads"]')
        self.press(f'[data-action="cancel"][data-slug="{SLUG}"]')
        if self.wait_any(['[data-answer="confirm"]'], 2):
            r.click('[data-answer="confirm"]')
        r.gone(f'[data-action="cancel"][data-slug="{SLUG}"]', timeout=NOTICE_S)
        self.check_alive("a cancelled install")
        r.reset_faults()
        self.close_modals()
        self.dismiss_download()

    def open_game(self):
        self.press('[data-nav="browse"]')
        self.press(f'#ma [data-slug="{SLUG}"]')
        self.run.find(".detail-primary-btn")

    def dismiss_download(self):
        r = self.run
        self.press('[data-nav="downloads"]')
        button = f'[data-action="dismiss"][data-slug="{SLUG}"]'
        if self.wait_any([button], 3):
            self.press(button)
            r.gone(button)

    def walk_views(self):
        r = self.run
        for view in VIEWS:
            self.press(f'[data-nav="{view}"]')
            r.find(f'[data-nav="{view}"].active')
        self.check_alive("walking the views")

    def shown(self, css, timeout=NOTICE_S):
        """Waits for `css` across a reload of the page (logging out reloads it): a command that meets
        the unload fails, and the next poll asks the new page."""
        def visible(driver):
            try:
                return any(e.is_displayed() for e in driver.find_elements(By.CSS_SELECTOR, css))
            except WebDriverException:
                return False

        self.run.wait(visible, timeout, f"no visible {css}")

    def pair_again(self):
        r = self.run
        self.close_modals()
        self.press("#logout-btn")
        self.shown("#pair")
        r.fault("503", endpoint="/session/start")
        self.press("#pair")
        r.wait_text("#status", "Couldn't start sign-in", timeout=NOTICE_S)
        r.reset_faults()
        self.press("#pair")
        self.shown("#logout-btn")
        self.check_alive("pairing again")

    # --- the loop -----------------------------------------------------------------------

    def walk(self):
        started = time.monotonic()
        last_round = 0.0
        # At least two rounds (the second pairs again); no round that would end well past the time.
        while self.rounds < 2 or time.monotonic() - started + last_round < self.seconds:
            round_started = time.monotonic()
            n = self.rounds
            if n % 3 == 1:
                self.pair_again()
            self.walk_views()
            for mode in (LIBRARY_FAULTS[n % len(LIBRARY_FAULTS)], LIBRARY_FAULTS[(n + 3) % len(LIBRARY_FAULTS)]):
                self.refresh_against(mode)
            self.install_against(MANIFEST_FAULTS[n % len(MANIFEST_FAULTS)])
            self.hanging_library()
            self.install_against("malformed")
            self.cancel_install()
            self.steps.settled()
            self.rounds += 1
            last_round = time.monotonic() - round_started
            self.log(f"soak: round {self.rounds} done, {self.actions} actions, "
                     f"{time.monotonic() - started:.0f} s", flush=True)
        return self.rounds


def soak_env():
    """The collection settings of a soak; VMQ_E2E_SOAK_GC="NAME=VALUE ..." replaces them."""
    given = os.environ.get("VMQ_E2E_SOAK_GC")
    if given is None:
        return dict(GC_ENV)
    return dict(item.split("=", 1) for item in given.split())

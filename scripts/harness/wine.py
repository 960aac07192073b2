"""A Wine installation of our own in a temporary folder, for the cross-built Windows programs."""

import os
import subprocess

FIRST_START_SECONDS = 300  # a fresh prefix: Wine sets up its registry and system folders


class WinePrefix:
    def __init__(self, directory):
        self.path = os.path.join(directory, "prefix")
        self.variables = dict(WINEPREFIX=self.path, WINEARCH="win32", WINEDEBUG="-all",
                              WINEDLLOVERRIDES="mscoree,mshtml=")  # no Mono or Gecko prompts

    def env(self, base):
        """`base` (an X server's environment, say) with this prefix's variables."""
        return dict(base, **self.variables)

    def create(self, x_env):
        subprocess.run(["wineboot", "--init"], env=self.env(x_env), check=True,
                       timeout=FIRST_START_SECONDS, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--wait"], env=self.env(x_env), timeout=FIRST_START_SECONDS)

    def close(self):
        """Ends the prefix's wineserver and every Wine process with it (before their X server
        goes); the next Wine program starts a new one."""
        env = self.env(os.environ)
        subprocess.run(["wineserver", "--kill"], env=env, timeout=60)
        subprocess.run(["wineserver", "--wait"], env=env, timeout=60)

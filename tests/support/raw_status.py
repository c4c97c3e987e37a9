"""raw_status.py OUT COMMAND...: runs COMMAND with the signals' usual handling (a shell's
background job would ignore SIGINT), writes its process id to OUT.pid and, once it ends, its
status to OUT as Python sees it: an end by a signal n shows as -n, not as 128 + n."""
import subprocess
import sys

child = subprocess.Popen(['env', '--default-signal'] + sys.argv[2:])
with open(sys.argv[1] + '.pid', 'w') as f:
    f.write(str(child.pid))
status = child.wait()
with open(sys.argv[1], 'w') as f:
    f.write(str(status))

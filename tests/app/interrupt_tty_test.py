"""Ctrl-C typed at a terminal: the growth question, and its answers keep (exit 0, the partial ivy
written) and quit (exit 130, nothing left). The command runs in a pseudo-terminal, so Ctrl-C is the
terminal's interrupt character, sent to the command as the user's keyboard sends it."""
import os, pty, select, sys

cmd, out_dir, answer = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(out_dir, exist_ok=True)
target = os.path.join(out_dir, "ivy.glb")
if os.path.exists(target):
    os.remove(target)

pid, fd = pty.fork()
if pid == 0:
    # Growth without end in practice: 5000 iterations of the wall can be over before the
    # interrupt character arrives, and an interrupt after the growth asks nothing.
    os.execv(cmd, [cmd, "grow", "--iterations", "1000000", "--set", "leafmultiplier=0", "--out", target])

seen = b""
def read_until(text):
    global seen
    while text not in seen:
        r, _, _ = select.select([fd], [], [], 120)
        if not r:
            sys.exit("FAIL: no '%s' in: %r" % (text.decode(), seen[-400:]))
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            sys.exit("FAIL: ended before '%s': %r" % (text.decode(), seen[-400:]))
        if not chunk:
            sys.exit("FAIL: ended before '%s'" % text.decode())
        seen += chunk

read_until(b"Growing 1/3")
os.write(fd, b"\x03")  # the terminal's interrupt character
read_until(b"Keep what has grown and write it, or quit? [K/q]")
os.write(fd, (answer + "\n").encode())
try:
    while True:
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        seen += chunk
except OSError:
    pass
_, status = os.waitpid(pid, 0)
rc = os.waitstatus_to_exitcode(status)
text = seen.decode(errors="replace")
if answer == "q":
    assert rc == 130, (rc, text[-400:])
    assert not os.path.exists(target), "the file was written"
    assert not any(".tmp-" in f for f in os.listdir(out_dir)), "a staging folder was left"
else:
    assert rc == 0, (rc, text[-400:])
    assert os.path.getsize(target) > 0
    assert "stopped by an interrupt at iteration" in text, text[-400:]
print("ok")

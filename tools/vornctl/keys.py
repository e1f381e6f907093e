"""Typing into the guest: on COM1 as bytes, or on its PS/2 keyboard a key at a
time through QEMU's monitor socket (US layout, Shift where the character
needs it). In TEXT, the two characters \\n stand for Enter."""
import socket

_NAMES = {" ": "spc", "\n": "ret", "-": "minus", "=": "equal", "[": "bracket_left",
          "]": "bracket_right", "\\": "backslash", ";": "semicolon", "'": "apostrophe",
          "`": "grave_accent", ",": "comma", ".": "dot", "/": "slash", "\t": "tab"}
_SHIFTED = dict(zip("!@#$%^&*()", "1234567890"))
_SHIFTED.update({"_": "minus", "+": "equal", "{": "bracket_left", "}": "bracket_right",
                 "|": "backslash", ":": "semicolon", '"': "apostrophe", "~": "grave_accent",
                 "<": "comma", ">": "dot", "?": "slash"})


def serial_bytes(text):
    """What goes to COM1 for TEXT: Enter is CR, as a terminal sends it."""
    return text.replace("\\n", "\r").encode("utf-8")


def key_name(c):
    """QEMU's sendkey name for the character c; ValueError when it has none."""
    if c.isascii() and (c.islower() or c.isdigit()):
        return c
    if c.isascii() and c.isupper():
        return "shift-" + c.lower()
    if c in _NAMES:
        return _NAMES[c]
    if c in _SHIFTED:
        return "shift-" + _SHIFTED[c]
    raise ValueError("no key for %r" % c)


def key_names(text):
    return [key_name(c) for c in text.replace("\\n", "\n")]


def send_keys(sock_path, text, timeout=30):
    """TEXT typed on the keyboard through the monitor at sock_path, each key
    after the monitor's prompt for the one before."""
    names = key_names(text)
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(timeout)
    s.connect(sock_path)

    def until_prompt():
        got = b""
        while not got.endswith(b"(qemu) "):
            more = s.recv(4096)
            if not more:
                raise ConnectionError("QEMU's monitor closed")
            got += more

    try:
        until_prompt()
        for name in names:
            s.sendall(b"sendkey " + name.encode() + b"\n")
            until_prompt()
    finally:
        s.close()

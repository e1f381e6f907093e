"""The book of the system's messages (lib/messages.tsv) against the code:
every stop and panic text the programs print is in the book under the stop it
completes, every line of the book is printed somewhere (by name from the
generated messages.hpp, as the same literal, or as a start-up stage's line
in kernel/orik/kelt/stages.tsv), the runner retypes none of
the texts (docs/messages.md is checked by tools.docs)."""
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from vornctl import messages, stages  # noqa: E402

PROGRAMS = ("lib", "boot", "hal", "efi", "loader", "bootmgr", "kernel")

# The calls that stop with a text, and the stop line each text completes.
STOPPING_CALLS = (
    (re.compile(r'\bklog::panic\("([^"]*)"\)'), "KERNEL_PANIC"),
    (re.compile(r'\blogsink::panic\("([^"]*)"\)'), "KERNEL_PANIC"),
    (re.compile(r'\b(?:serial::)?fatal\("([^"]*)"\)'), "BOOT_FATAL"),
    (re.compile(r'\b(?:serial::)?internalFault\("([^"]*)"\)'), "BOOT_INTERNAL"),
)

# Rows no program of this tree prints besides the firmware's: the exception
# line the runner stops on as a guard (see its row).
NOT_PRINTED_HERE = {"KERNEL_EXCEPTION"}


def sources(folders, suffixes=(".cpp", ".hpp", ".h")):
    for folder in folders:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if name.endswith(suffixes):
                    path = os.path.join(base, name)
                    with open(path, encoding="utf-8") as f:
                        yield os.path.relpath(path, ROOT), f.read()


def error_names():
    """The names the kernel's errors print as (lib/error.hpp), and those of
    the boot programs' kernel-image checks (efi/errors.cpp, from NotElf64)."""
    with open(os.path.join(ROOT, "lib", "error.hpp"), encoding="utf-8") as f:
        kernel = re.findall(r"^\s*X\((\w+)\)", f.read(), flags=re.M)
    with open(os.path.join(ROOT, "efi", "errors.cpp"), encoding="utf-8") as f:
        table = re.search(r"NAMES\[\] = \{(.*?)\};", f.read(), flags=re.S).group(1)
    names = re.findall(r'"(\w+)"', table)
    return {"KERNEL_PANIC": kernel, "BOOT_BAD_IMAGE": names[names.index("NotElf64"):]}


def spellings(m):
    """How a source prints a row without its constant: the literal the
    constant holds, or a kernel line through klog::line."""
    if m.kind not in ("stop", "event"):
        return ['"%s"' % m.text]
    found = ['"%s%s\\r\\n"' % ("{} " if m.where == "boot" else "", m.text)]
    if m.text.startswith("[orik] "):
        found.append('klog::line("orik", "%s")' % m.text[len("[orik] "):])
    return found


class Book(unittest.TestCase):
    def test_every_stopping_text_is_in_the_book_under_its_stop(self):
        reasons = {(m.where, m.text) for m in messages.MESSAGES.values() if m.kind == "reason"}
        missing = []
        for path, text in sources(PROGRAMS):
            for pattern, stop in STOPPING_CALLS:
                for found in pattern.finditer(text):
                    if (stop, found.group(1)) not in reasons:
                        missing.append("%s: %s %s" % (path, stop, found.group(1)))
        self.assertEqual(missing, [], "add these to lib/messages.tsv")

    def test_every_error_name_a_stop_prints_is_in_the_book(self):
        for stop, names in error_names().items():
            with self.subTest(stop=stop):
                self.assertTrue(names)
                reasons = {m.text for m in messages.MESSAGES.values()
                           if m.kind == "reason" and m.where == stop}
                self.assertEqual([n for n in names if n not in reasons], [],
                                 "add these to lib/messages.tsv")

    def test_every_line_of_the_book_is_printed(self):
        code = "\n".join(text for _, text in sources(PROGRAMS))
        by_name = error_names()
        by_stage = {s.line for s in stages.STAGES}
        unprinted = [m.name for m in messages.MESSAGES.values()
                     if m.where != "firmware" and m.name not in NOT_PRINTED_HERE
                     and m.name not in by_stage
                     and m.kind != "deadend" and m.text not in by_name.get(m.where, ())
                     and not re.search(r"\bmsg::%s\b" % m.name, code)
                     and not any(s in code for s in spellings(m))]
        self.assertEqual(unprinted, [], "printed nowhere: remove them or print them")

    def test_every_row_is_whole(self):
        for m in messages.MESSAGES.values():
            with self.subTest(name=m.name):
                self.assertRegex(m.name, r"^[A-Z][A-Z0-9_]*$")
                self.assertIn(m.kind, ("tag", "stop", "reason", "event", "deadend"))
                if m.kind == "reason":
                    self.assertEqual(messages.MESSAGES[m.where].kind, "stop")
                else:
                    self.assertIn(m.where, ("orik", "initvorn", "vornboot", "boot", "firmware"))
                # A ';' would split the row where the build reads it as a list.
                self.assertNotIn(";", m.text + m.meaning + m.action)

    def test_the_runner_retypes_no_text_of_the_book(self):
        texts = {messages.prefix(m.name) for m in messages.MESSAGES.values()
                 if m.kind in ("stop", "event", "deadend")}
        runner = list(sources(["tools/vornctl"], (".py",)))
        with open(os.path.join(ROOT, "vorn"), encoding="utf-8") as f:
            runner.append(("vorn", f.read()))
        retyped = ["%s: %s" % (path, t) for path, text in runner for t in texts
                   if len(t) > 8 and t in text]
        self.assertEqual(retyped, [])

    def test_a_pattern_reads_back_what_each_line_carries(self):
        # Each varying part: as printed, and as the pattern's group reads it.
        sample = {"{}": ("libm.so", "libm.so"), "{x}": ("0x000000000010a000", "000000000010a000"),
                  "{h}": ("0x1f", "1f")}
        for m in messages.MESSAGES.values():
            parts = messages.PLACEHOLDER.findall(m.text)
            if m.kind != "event" or not parts:
                continue
            with self.subTest(name=m.name):
                line = messages.PLACEHOLDER.sub(lambda p: sample[p.group(0)][0], m.text)
                found = re.fullmatch(messages.pattern(m.name), line)
                self.assertIsNotNone(found)
                self.assertEqual(found.groups(), tuple(sample[p][1] for p in parts))
                fixed = messages.pattern(m.name, "7")
                self.assertIsNone(re.match(fixed, line))
                self.assertIsNotNone(re.match(fixed, line.replace(sample[parts[0]][0], "7", 1)))

    def test_a_tests_line_matches_under_grep_as_printed(self):
        # book_line's expressions, as tests/qemu's scripts hand them to grep -E.
        sample = {"{}": "lib+m.so", "{x}": "0x000000000010a000", "{h}": "0x1f"}
        for m in messages.MESSAGES.values():
            if m.kind != "event":
                continue
            with self.subTest(name=m.name):
                line = messages.PLACEHOLDER.sub(lambda p: sample[p.group(0)], m.text)
                # Its characters that an expression reads specially, changed:
                # only an expression that took them literally misses it.
                other = re.sub(r"[][.()+]", "Z", line)
                lines = line + "\n" + (other + "\n" if other != line else "")
                found = subprocess.run(["grep", "-Ex", messages.ere(m.name)], input=lines,
                                       capture_output=True, text=True)
                self.assertEqual((found.returncode, found.stdout, found.stderr),
                                 (0, line + "\n", ""))
        self.assertEqual(messages.ere("TASK_EXITED", "1", "(0|42)"),
                         r"\[orik\] sched: task tid=1 exited code=(0|42)")

    def test_until_names_a_line_of_the_book(self):
        from vornctl import options
        self.assertEqual(options.until_text("@TASK_EXITED:1"),
                         "[orik] sched: task tid=1 exited code=")
        self.assertEqual(options.until_text("@KERNEL_PANIC"), "[orik] PANIC: ")
        self.assertEqual(options.until_text("vorn> "), "vorn> ")
        for wrong in ("@NO_SUCH_LINE", "@TASK_EXITED:1,2,3"):
            with self.subTest(value=wrong), self.assertRaises(options.UsageError):
                options.until_text(wrong)


if __name__ == "__main__":
    unittest.main()

"""vornctl: the runner behind ./vorn's boot, run and image commands.

One module per concern, each importable without side effects (nothing runs at
import time), so the unit tests (tests/tools/vornctl_test.py) load them alone:

  messages    the book of messages (lib/messages.tsv): the kernel's, the boot
              programs' and the firmware's lines the runner watches for: stops,
              dead ends, events
  options     the boot options: parsed and checked before anything is built
  routes      what goes on the boot volume for each route
  qemu        the QEMU command line for a set of options
  watcher     the serial watcher: bytes in, what to show, log, type and when
              to stop out (no I/O of its own)
  keys        typing: on COM1 and on the keyboard through QEMU's monitor
  screenshot  the screen saved through a monitor of the runner's own
  volume      the boot volume, the disk image and the ISO image
  elf         an ELF file's entry point and loadable segments
  session     one boot: QEMU started, its pipes read, the watcher fed
  debug       ./vorn debug: a boot paused for gdb, and how to attach
  trying      ./vorn try: a program built with the SDK, booted, its exit code
  bench       ./vorn bench's guest figures, read from the bench builds' boots
  profile     ./vorn profile: exact instruction counts by function and stage
  cli         the commands ./vorn hands over: boot, check-boot, image, bench, debug,
              try, profile
"""

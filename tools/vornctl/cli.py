"""The commands ./vorn hands over to the runner:

  boot ARGS...          one boot (./vorn boot's options)
  check-boot ARGS...    the boot options checked, nothing run (./vorn run,
                        debug and try check theirs before they build)
  image --check ARGS... / image ARGS...
                        ./vorn image's arguments checked / the image written
  bench                 ./vorn bench's guest figures (VORN_BENCH_ONLY=libc: the C
                        library's alone)
  debug ARGS...         a boot paused for gdb, with what gdb needs to attach
  try --check ARGS... / try ARGS...
                        ./vorn try's arguments checked / the program built and booted
  profile --check ARGS... / profile ARGS...
                        ./vorn profile's arguments checked / the profile made

The tree and build folder come from VORN_ROOT and VORN_BUILD_DIR.
"""
import os
import sys
import tempfile

from vornctl import bench, debug, options, profile, routes, session, tables, trying, volume


def _dirs():
    root = os.environ.get("VORN_ROOT") or tables.ROOT
    return root, os.environ.get("VORN_BUILD_DIR") or os.path.join(root, "build")


def parse_image(args, build_dir):
    """(route, iso, output) from ./vorn image's arguments; UsageError."""
    via, iso, outs = "initvorn", False, []
    i = 0
    while i < len(args):
        a = args[i]
        if a == "--via":
            if i + 1 >= len(args):
                raise options.UsageError("image: --via needs a route (initvorn, limine or chain)")
            via = args[i + 1]
            i += 2
            continue
        if a == "--iso":
            iso = True
        elif a.startswith("-"):
            raise options.UsageError("image: unknown option '%s' (see ./vorn image --help)" % a)
        else:
            outs.append(a)
        i += 1
    if via not in options.ROUTES:
        raise options.UsageError("unknown route '%s' (initvorn, limine or chain)" % via)
    if len(outs) > 1:
        raise options.UsageError("image: one output file only (given: %s)" % ", ".join(outs))
    out = outs[0] if outs else os.path.join(build_dir, "vorn.iso" if iso else "vorn.img")
    if os.path.isdir(out):
        raise options.UsageError("image: %s is a folder; name the image file (e.g. %s)" % (
            out, os.path.join(out, "vorn.iso" if iso else "vorn.img")))
    return via, iso, out


def image(args, root, build_dir):
    via, iso, out = parse_image(args, build_dir)
    r = routes.files(via, os.path.join(build_dir, "initvorn.efi"), build_dir)
    kernel = os.path.join(build_dir, "keltkrnl.elf")
    initrd = os.path.join(build_dir, "initrd.ustar")
    with tempfile.TemporaryDirectory(prefix="vorn-image.") as work:
        config = volume.write_config(work, r)
        if os.path.exists(out):
            os.remove(out)
        if iso:
            volume.make_iso(out, work, r, kernel, initrd, config)
        else:
            extra = [r.chained, config] if r.chained else []
            volume.run_mkimage(os.path.join(root, "tools", "mkimage"), out, r.boot_program, kernel,
                               initrd, *extra)
    print(out)
    return 0


def main(argv):
    root, build_dir = _dirs()
    if not argv:
        sys.stderr.write(__doc__)
        return 2
    command, args = argv[0], argv[1:]
    # try, profile and image --check: the arguments judged, nothing built or run.
    check = command in ("try", "profile", "image") and args[:1] == ["--check"]
    if check:
        args = args[1:]
    try:
        if command == "boot":
            return session.boot(options.parse(args, build_dir), root, build_dir)
        if command == "check-boot":
            options.parse(args, build_dir)
            return 0
        if command == "bench":
            return bench.run(root, build_dir)
        if command == "debug":
            return debug.run(args, root, build_dir)
        if command == "try":
            r = trying.parse(args)
            options.parse(r.boot, build_dir)  # the boot options, before the build
            return 0 if check else trying.run(r, root, build_dir)
        if command == "profile":
            return profile.run(args, root, build_dir, check_only=check)
        if command == "image":
            if check:
                parse_image(args, build_dir)
                return 0
            return image(args, root, build_dir)
    except options.UsageError as e:
        session.note(str(e))
        return 1
    except RuntimeError as e:  # a tool that makes the volume or an image failed
        session.note(str(e))
        return 1
    sys.stderr.write("vornctl: unknown command '%s'\n" % command)
    return 2

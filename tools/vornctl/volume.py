"""The boot volume (a FAT file system holding the removable-media boot path,
so the firmware starts the boot program without any boot variables), the raw
disk image and the ISO image, made with Debian's mtools, dosfstools, sfdisk
and xorriso."""
import os
import subprocess


def _run(argv):
    """Runs a tool quietly; what it said is raised when it fails."""
    r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (argv[0], r.stderr.strip()))


def _members(route, kernel, initrd, config_file):
    """(path in the volume, file) for everything the volume holds."""
    m = [("EFI/BOOT/BOOTX64.EFI", route.boot_program), ("boot/keltkrnl.elf", kernel)]
    if initrd:
        m.append(("boot/initrd.ustar", initrd))
    if route.chained:
        m.append(("boot/initvorn.efi", route.chained))
    if config_file:
        m.append(("boot/vornboot.cfg", config_file))
    return m


def write_config(work, route):
    """The route's vornboot.cfg written into the folder `work`: its path, or
    "" for a route without one."""
    if not route.config:
        return ""
    path = os.path.join(work, "vornboot.cfg")
    with open(path, "w") as f:
        f.write(route.config + "\n")
    return path


def size_kib(files, compact=False):
    """A volume's size for `files`. A FAT32 one: twice their size and 40 MiB
    of room, at least 64 MiB (FAT32's smallest comfortable size). A compact
    one (FAT12 or FAT16, for the ISO's boot image): a quarter more than they
    need and 1 MiB for the file system itself."""
    total = sum(os.path.getsize(f) for f in files)
    if compact:
        return total // 1024 * 5 // 4 + 1024
    return max(total // 1024 * 2 + 40 * 1024, 65536)


def make_fat(img, route, kernel, initrd, config_file, compact=False):
    """The boot volume as a FAT file system image `img`."""
    members = _members(route, kernel, initrd, config_file)
    kib = str(size_kib((f for _, f in members), compact))
    _run(["mkfs.fat"] + ([] if compact else ["-F", "32"]) + ["-n", "VORN", "-C", img, kib])
    _run(["mmd", "-i", img, "::/EFI", "::/EFI/BOOT", "::/boot"])
    for dest, src in members:
        _run(["mcopy", "-i", img, src, "::/" + dest])


def make_iso(out, work, route, kernel, initrd, config_file):
    """An ISO 9660 image whose El Torito EFI boot image is the boot volume
    (the FAT image the firmware boots from a CD): what VirtualBox, VMware and
    Hyper-V (generation 2) boot a UEFI guest from."""
    root = os.path.join(work, "iso")
    os.makedirs(os.path.join(root, "boot"))
    make_fat(os.path.join(root, "boot", "efi.img"), route, kernel, initrd, config_file,
             compact=True)
    _run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "VORN", "-R", "-J",
          "-e", "boot/efi.img", "-no-emul-boot", "-o", out, root])


def run_mkimage(mkimage, out, *files):
    """The raw GPT disk image (tools/mkimage: one EFI system partition)."""
    _run([mkimage, out, *files])

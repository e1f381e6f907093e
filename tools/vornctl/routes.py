"""What goes on the boot volume for each way of starting the kernel."""
import dataclasses
import os


@dataclasses.dataclass
class Route:
    boot_program: str  # EFI/BOOT/BOOTX64.EFI
    chained: str  # boot/initvorn.efi, for vornboot to chain-load ("" for none)
    config: str  # boot/vornboot.cfg's text ("" for none)


def files(route, loader, build_dir, conf_lines=()):
    """The boot volume's programs and configuration for `route`: initvorn
    (the loader itself), limine (vornboot starts the kernel through the Limine
    protocol) or chain (vornboot chain-loads the loader)."""
    vornboot = os.path.join(build_dir, "vornboot.efi")
    if route == "initvorn":
        r = Route(loader, "", "")
    elif route == "limine":
        r = Route(vornboot, "", "")
    elif route == "chain":
        r = Route(vornboot, loader, "chain=\\boot\\initvorn.efi")
    else:
        raise ValueError(route)
    lines = ([r.config] if r.config else []) + list(conf_lines)
    r.config = "\n".join(lines)
    return r

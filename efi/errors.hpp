// The boot programs' error vocabulary: one code per failing firmware status, the
// catch-all Unexpected, and the kernel-image check's codes, each with its
// printable name.
#pragma once

#include <stdint.h>

#include "efi/efi.hpp"
#include "lib/text.hpp"

namespace errors {

enum class Error : uint8_t {
    // Firmware statuses 1-28, 31-35 and 100-106, in status order.
    LoadError,
    InvalidParameter,
    Unsupported,
    BadBufferSize,
    BufferTooSmall,
    NotReady,
    DeviceError,
    WriteProtected,
    OutOfResources,
    VolumeCorrupted,
    VolumeFull,
    NoMedia,
    MediaChanged,
    NotFound,
    AccessDenied,
    NoResponse,
    NoMapping,
    Timeout,
    NotStarted,
    AlreadyStarted,
    Aborted,
    IcmpError,
    TftpError,
    ProtocolError,
    IncompatibleVersion,
    SecurityViolation,
    CrcError,
    EndOfMedia,
    EndOfFile,
    InvalidLanguage,
    CompromisedData,
    IpAddressConflict,
    HttpError,
    NetworkUnreachable,
    HostUnreachable,
    ProtocolUnreachable,
    PortUnreachable,
    ConnectionFin,
    ConnectionReset,
    ConnectionRefused,
    Unexpected,
    // The kernel-image check.
    NotElf64,
    NotX86_64,
    NotExecutable,
    BadHeader,
    SegmentOutOfFile,
    TooManySegments,
    EmptyImage,
};

// The code for a failing status; Unexpected for anything off the list
// (including a status without the error bit).
Error fromStatus(efi::Status status);

Text errorName(Error e);

} // namespace errors

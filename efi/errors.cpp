/*
 * Translates firmware status values into Error codes and Error codes into printable names.
 * fromStatus finds the run that holds the value and adds the value's distance from the run's start
 * to the run's first code; errorName uses the code as an index into NAMES. Both rest on the enum's
 * order, so the enum, NAMES and RUNS must change together.
 */
#include "efi/errors.hpp"

namespace errors {

namespace {

// Indexed by Error.
constexpr Text NAMES[] = {
    "LoadError",           "InvalidParameter",  "Unsupported",
    "BadBufferSize",       "BufferTooSmall",    "NotReady",
    "DeviceError",         "WriteProtected",    "OutOfResources",
    "VolumeCorrupted",     "VolumeFull",        "NoMedia",
    "MediaChanged",        "NotFound",          "AccessDenied",
    "NoResponse",          "NoMapping",         "Timeout",
    "NotStarted",          "AlreadyStarted",    "Aborted",
    "IcmpError",           "TftpError",         "ProtocolError",
    "IncompatibleVersion", "SecurityViolation", "CrcError",
    "EndOfMedia",          "EndOfFile",         "InvalidLanguage",
    "CompromisedData",     "IpAddressConflict", "HttpError",
    "NetworkUnreachable",  "HostUnreachable",   "ProtocolUnreachable",
    "PortUnreachable",     "ConnectionFin",     "ConnectionReset",
    "ConnectionRefused",   "Unexpected",        "NotElf64",
    "NotX86_64",           "NotExecutable",     "BadHeader",
    "SegmentOutOfFile",    "TooManySegments",   "EmptyImage",
};
// Stops the build on a missing or extra name; two swapped names would still pass.
static_assert(sizeof NAMES / sizeof NAMES[0] == uint32_t(Error::EmptyImage) + 1);

// The three runs of status values that have a name, and the code of each
// run's first value.
struct StatusRun {
    uint64_t first, last;
    Error code;
};
constexpr StatusRun RUNS[] = {
    {1, 28, Error::LoadError},
    {31, 35, Error::EndOfFile},
    {100, 106, Error::NetworkUnreachable},
};

} // namespace

Error fromStatus(efi::Status status) {
    if (!efi::isError(status))
        return Error::Unexpected;
    // With the error bit cleared, 33 falls in the run 31-35 and gives EndOfFile + 2,
    // CompromisedData. 29 lies between runs and ends as Unexpected.
    uint64_t value = status & ~efi::ERROR_BIT;
    for (const StatusRun& run : RUNS)
        if (value >= run.first && value <= run.last)
            return Error(uint32_t(run.code) + uint32_t(value - run.first));
    return Error::Unexpected;
}

Text errorName(Error e) {
    auto index = uint32_t(e);
    if (index >= sizeof NAMES / sizeof NAMES[0])
        return "Unexpected";
    return NAMES[index];
}

} // namespace errors

#include "efi/files.hpp"

#include "efi/alloc.hpp"
#include "efi/errors.hpp"
#include "efi/firmware.hpp"
#include "efi/serial.hpp"
#include "lib/le.hpp"
#include "messages.hpp"

namespace files {

using serial::fatal;

void* getProtocol(efi::Handle handle, const efi::Guid& protocol) {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr) {
        serial::print("{} 取协议时引导服务已不可用\r\n", serial::tag());
        return nullptr;
    }
    void* interface = nullptr;
    efi::Status status = bs->open_protocol(handle, &protocol, &interface, firmware::imageHandle(),
                                           nullptr, efi::OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
    if (status == efi::UNSUPPORTED)
        return nullptr; // the handle simply lacks the protocol: the caller decides
    if (efi::isError(status)) {
        // The line names no particular status: every other failure reads the same.
        serial::print("{} 取协议失败（{}）句柄={h}\r\n", serial::tag(),
                      errors::errorName(errors::Error::Unexpected),
                      reinterpret_cast<uintptr_t>(handle));
        return nullptr;
    }
    return interface;
}

namespace {

// The name in UCS-2, as the file protocol takes it: each byte becomes one
// unit of the same value (the names are ASCII), then the terminator. False
// when the name does not fit.
bool widen(Text name, char16_t (&wide)[WIDE_NAME_UNITS]) {
    if (name.len >= WIDE_NAME_UNITS)
        return false;
    for (uint64_t i = 0; i < name.len; ++i)
        wide[i] = static_cast<uint8_t>(name.ptr[i]);
    wide[name.len] = 0;
    return true;
}

// The file opened for reading, or null with the firmware's answer in
// `status` (a success that hands out no file is no file either).
efi::FileProtocol* openForReading(efi::FileProtocol* root, Text name, efi::Status* status) {
    char16_t wide[WIDE_NAME_UNITS];
    if (!widen(name, wide))
        serial::internalFault(msg::INTERNAL_NAME_LONG);
    efi::FileProtocol* file = nullptr;
    *status = root->open(root, &file, wide, efi::FILE_MODE_READ, 0);
    return efi::isError(*status) ? nullptr : file;
}

[[noreturn]] void cannotOpen(Text name) {
    serial::print(msg::BOOT_CANNOT_OPEN, serial::tag(), name);
    serial::halt();
}

// FileSize of the file, from a GetInfo into a block of FILE_INFO_BUFFER bytes.
uint64_t fileSize(efi::FileProtocol* file) {
    alignas(8) uint8_t info[FILE_INFO_BUFFER] = {};
    uint64_t size = sizeof info;
    efi::Status status = file->get_info(file, &efi::FILE_INFO_ID, &size, info);
    if (status != efi::SUCCESS && status != efi::BUFFER_TOO_SMALL)
        fatal(msg::FATAL_FILE_INFO);
    if (size > sizeof info)
        fatal(msg::FATAL_FILE_INFO_SIZE);
    // "Too small" for a block that would have fitted leaves the block unfilled.
    if (status != efi::SUCCESS)
        fatal(msg::FATAL_FILE_INFO);
    return le::u64(info + efi::FILE_INFO_FILE_SIZE_OFFSET);
}

// The rest of loadFile, on the opened file.
efi::Block readWhole(efi::FileProtocol* file, Text name) {
    uint64_t file_size = fileSize(file);
    if (file_size == 0)
        fatal(msg::FATAL_FILE_EMPTY);
    auto buffer = alloc::allocPool(file_size);
    if (!buffer)
        fatal(msg::FATAL_FILE_BUFFER);

    uint64_t count = file_size;
    efi::Status status = file->read(file, &count, reinterpret_cast<void*>(buffer->addr));
    file->close(file);
    if (efi::isError(status))
        fatal(msg::FATAL_FILE_READ);
    if (count > file_size)
        serial::internalFault(msg::INTERNAL_READ_OVER);

    serial::print("{} 读入 {} {} 字节\r\n", serial::tag(), name, count);
    return efi::Block{buffer->addr, count};
}

} // namespace

efi::FileProtocol* openBootVolume() {
    if (firmware::bootServices() == nullptr)
        fatal(msg::FATAL_NO_BOOT_SERVICES);
    auto* image = static_cast<efi::LoadedImageProtocol*>(
        getProtocol(firmware::imageHandle(), efi::LOADED_IMAGE_PROTOCOL_GUID));
    if (image == nullptr)
        fatal(msg::FATAL_LOADED_IMAGE);
    auto* fs = static_cast<efi::SimpleFileSystemProtocol*>(
        getProtocol(image->device_handle, efi::SIMPLE_FILE_SYSTEM_PROTOCOL_GUID));
    if (fs == nullptr)
        fatal(msg::FATAL_FILE_SYSTEM);
    efi::FileProtocol* root = nullptr;
    if (efi::isError(fs->open_volume(fs, &root)) || root == nullptr)
        fatal(msg::FATAL_OPEN_VOLUME);
    serial::print("{} 引导卷已打开\r\n", serial::tag());
    return root;
}

efi::Block loadFile(efi::FileProtocol* root, Text name) {
    efi::Status status = efi::SUCCESS;
    efi::FileProtocol* file = openForReading(root, name, &status);
    if (file == nullptr)
        cannotOpen(name);
    return readWhole(file, name);
}

std::optional<efi::Block> loadFileIfPresent(efi::FileProtocol* root, Text name) {
    efi::Status status = efi::SUCCESS;
    efi::FileProtocol* file = openForReading(root, name, &status);
    if (status == efi::NOT_FOUND)
        return {};
    if (file == nullptr)
        cannotOpen(name);
    return readWhole(file, name);
}

} // namespace files

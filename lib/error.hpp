// The kernel's single error set. Fallible operations return one of these (or
// an empty optional for "nothing there"); callers decide whether to log or
// panic.
#pragma once

#include <stdint.h>

#include "lib/text.hpp"

// Expanded twice below, once into enumerators and once into the cases of errorName, so a name
// added here reaches both. Position gives the numeric value: BaseRevisionUnsupported is 0,
// MissingHhdm is 1, and an insertion in the middle renumbers what follows. Every line but the last
// needs its trailing backslash to stay in the macro.
#define VORN_KERNEL_ERRORS(X)                                                                      \
    X(BaseRevisionUnsupported)                                                                     \
    X(MissingHhdm)                                                                                 \
    X(MissingMemmap)                                                                               \
    X(MemmapOverflow)                                                                              \
    X(ModuleOverflow)                                                                              \
    X(CpuOverflow)                                                                                 \
    X(MalformedBootData)                                                                           \
    X(Truncated)                                                                                   \
    X(BadArchive)                                                                                  \
    X(NotPackage)                                                                                  \
    X(BadControl)                                                                                  \
    X(MissingKey)                                                                                  \
    X(BadValue)                                                                                    \
    X(MissingMember)                                                                               \
    X(BadImage)                                                                                    \
    X(BadHeader)                                                                                   \
    X(NotSharedObject)                                                                             \
    X(BadDynamic)                                                                                  \
    X(BadSymbolTable)                                                                              \
    X(TooManyObjects)                                                                              \
    X(UnsupportedRelocation)                                                                       \
    X(UndefinedSymbol)                                                                             \
    X(MissingLibrary)                                                                              \
    X(TooManyLibraries)                                                                            \
    X(OutOfMemory)                                                                                 \
    X(MapFailed)                                                                                   \
    X(NoTaskSlot)                                                                                  \
    X(NoMemory)                                                                                    \
    X(NoPrograms)                                                                                  \
    X(NoSuchProgram)

// Zero is a real error, so no value here can mean success; Result and Status carry a separate flag
// for that. One byte leaves room for 256 names.
enum class Error : uint8_t {
#define VORN_ERROR_ENUM(name) name,
    VORN_KERNEL_ERRORS(VORN_ERROR_ENUM)
#undef VORN_ERROR_ENUM
};

// The returned Text points into a string literal, which lives as long as the program, so callers
// may keep it. Its length leaves out the NUL: "BadValue" gives 8.
constexpr Text errorName(Error e) {
    switch (e) {
// The # operator turns the enumerator into its spelling, so BadImage becomes a case returning
// "BadImage".
#define VORN_ERROR_NAME(name)                                                                      \
    case Error::name:                                                                              \
        return #name;
        VORN_KERNEL_ERRORS(VORN_ERROR_NAME)
#undef VORN_ERROR_NAME
    }
    // Reached only by a number outside the list cast to Error, since the expansion covers every
    // enumerator.
    return "UnknownError";
}

// A value or an error. Small and trivially copyable; check ok() before value().
template <class T>
class [[nodiscard]] Result {
  public:
    // Both constructors are implicit, so a function can return a plain T or an Error directly. T
    // cannot be Error itself, as the two would then have the same signature.
    constexpr Result(T value) : value_(value), ok_(true) {}
    constexpr Result(Error error) : error_(error), ok_(false) {}

    constexpr bool ok() const { return ok_; }
    // Not checked: after a failure this is the default T.
    constexpr const T& value() const { return value_; }
    constexpr T& value() { return value_; }
    // After success this reads as BaseRevisionUnsupported, the zero value, so it means something
    // only when ok() is false.
    constexpr Error error() const { return error_; }

  private:
    // Value-initialised even when an error is stored, so T must be default-constructible.
    T value_{};
    Error error_{};
    bool ok_;
};

// Success or an error, for operations without a value.
class [[nodiscard]] Status {
  public:
    // Success is the default, so "return {};" reports it.
    constexpr Status() = default;
    constexpr Status(Error error) : error_(error), ok_(false) {}
    constexpr bool ok() const { return ok_; }
    constexpr Error error() const { return error_; }

  private:
    Error error_{};
    bool ok_ = true;
};

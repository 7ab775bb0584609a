/*
 * Holds one C handle and calls Release on it when the handle is replaced or destroyed, treating
 * Invalid as empty. Ownership moves but is never copied, and UniqueFd uses -1 as its empty
 * descriptor.
 */
#pragma once

// UniqueHandle<T, Release>: an owned C handle (file descriptor, X11 resource)
// released by the given function when it goes.

#include <utility>

namespace platform {

template<typename T, auto Release, T Invalid = T {}>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(T handle)
        : m_handle(handle)
    {
    }
    UniqueHandle(UniqueHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, Invalid))
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        // The self-check keeps a self-move from releasing the handle it keeps.
        if (this != &other)
            reset(std::exchange(other.m_handle, Invalid));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    // The held handle is released before the new one is stored, so the argument must differ from
    // it.
    void reset(T handle = Invalid)
    {
        if (m_handle != Invalid)
            Release(m_handle);
        m_handle = handle;
    }
    T release() { return std::exchange(m_handle, Invalid); }
    T get() const { return m_handle; }
    explicit operator bool() const { return m_handle != Invalid; }

private:
    T m_handle = Invalid;
};

inline void close_fd(int fd) noexcept;

} // namespace platform

#include <unistd.h>

namespace platform {

inline void close_fd(int fd) noexcept { ::close(fd); }

using UniqueFd = UniqueHandle<int, close_fd, -1>;

} // namespace platform

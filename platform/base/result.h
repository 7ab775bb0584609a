#pragma once

// Result<T>: a value or an Error, with the interface of std::expected so that it
// can become an alias once the project moves to C++23.
//
// Error carries the exact text that the system shows or passes on. It is built
// where the failure happens, and foreign text (GError::message, strerror, the JSON
// reader's message) is carried unchanged.

#include <string>
#include <utility>
#include <variant>

namespace platform {

class Error {
public:
    explicit Error(std::string message)
        : m_message(std::move(message))
    {
    }

    const std::string& message() const noexcept { return m_message; }

    bool operator==(const Error&) const = default;

private:
    std::string m_message;
};

template<typename T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    bool has_value() const noexcept { return m_storage.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { return std::get<1>(m_storage); }
    Error&& error() && { return std::get<1>(std::move(m_storage)); }

    template<typename U>
    T value_or(U&& fallback) const&
    {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, Error> m_storage;
};

template<>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool has_value() const noexcept { return !m_failed; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const { }
    const Error& error() const& { return m_error; }
    Error&& error() && { return std::move(m_error); }

private:
    Error m_error { std::string() };
    bool m_failed = false;
};

} // namespace platform

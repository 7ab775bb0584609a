#pragma once

// The asynchronous runtime: detached tasks on a multi-threaded pool, timers, a
// separate pool for blocking work, and one-shot channels.
//
// Tasks are C++20 coroutines (runtime::Task<T>), started lazily and awaited with
// co_await. A task that is spawned runs detached: nothing keeps its handle and
// nothing cancels it. After every suspension a task resumes on a worker of the
// asynchronous pool, never on the main thread.
//
// Coroutine lifetime rule: a coroutine's parameters live in its frame, but the
// captures of a lambda coroutine live in the lambda object. Spawn lambdas through
// runtime::spawn(F), which keeps the lambda alive until its task ends.
//
// Asio does the scheduling; it stays inside runtime.cpp.

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform::runtime {

using Duration = std::chrono::steady_clock::duration;

// Low-level scheduling. Each may be called from any thread.
void post(std::function<void()> work);                        // asynchronous pool
void post_after(Duration delay, std::function<void()> work);  // asynchronous pool, after the delay
void post_blocking(std::function<void()> work);               // pool for blocking work

template<typename T = void>
class Task;

namespace detail {

template<typename T>
struct PromiseBase {
    std::coroutine_handle<> continuation;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template<typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept
        {
            if (auto c = h.promise().continuation)
                return c;
            return std::noop_coroutine();
        }
        void await_resume() noexcept { }
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
};

template<typename T>
struct Promise : PromiseBase<T> {
    std::optional<T> value;
    Task<T> get_return_object();
    void return_value(T v) { value.emplace(std::move(v)); }
};

template<>
struct Promise<void> : PromiseBase<void> {
    Task<void> get_return_object();
    void return_void() { }
};

// The coroutine that owns a spawned task until it ends.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() { }
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

} // namespace detail

template<typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle h)
        : m_handle(h)
    {
    }
    Task(Task&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            if (m_handle)
                m_handle.destroy();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task()
    {
        if (m_handle)
            m_handle.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> continuation) noexcept
    {
        m_handle.promise().continuation = continuation;
        return m_handle;
    }
    T await_resume()
    {
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_handle.promise().value);
    }

private:
    Handle m_handle;
};

namespace detail {

template<typename T>
Task<T> Promise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

inline Detached run_detached(Task<void> task) { co_await std::move(task); }

template<typename F>
Detached run_detached_callable(std::shared_ptr<F> callable)
{
    co_await (*callable)();
}

} // namespace detail

// Starts a task detached on the asynchronous pool.
inline void spawn(Task<void> task)
{
    auto shared = std::make_shared<Task<void>>(std::move(task));
    post([shared] { detail::run_detached(std::move(*shared)); });
}

// Starts the task returned by a callable (typically a capturing lambda coroutine);
// the callable lives until the task ends.
template<typename F>
    requires std::is_invocable_r_v<Task<void>, F&>
void spawn(F callable)
{
    auto shared = std::make_shared<F>(std::move(callable));
    post([shared] { detail::run_detached_callable(shared); });
}

// co_await runtime::sleep_for(d): resumes on the asynchronous pool after d.
struct SleepAwaiter {
    Duration delay;
    bool await_ready() const noexcept { return delay <= Duration::zero(); }
    void await_suspend(std::coroutine_handle<> h) const
    {
        post_after(delay, [h] { h.resume(); });
    }
    void await_resume() const noexcept { }
};
inline SleepAwaiter sleep_for(Duration delay) { return { delay }; }

// co_await runtime::spawn_blocking(f): runs f on the pool for blocking work and
// resumes with its result on the asynchronous pool, so no asynchronous worker is
// held while f waits.
template<typename F>
auto spawn_blocking(F work)
{
    using R = std::invoke_result_t<F&>;
    struct Awaiter {
        F work;
        std::conditional_t<std::is_void_v<R>, char, std::optional<R>> result {};
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            post_blocking([this, h] {
                if constexpr (std::is_void_v<R>)
                    work();
                else
                    result.emplace(work());
                post([h] { h.resume(); });
            });
        }
        R await_resume()
        {
            if constexpr (!std::is_void_v<R>)
                return std::move(*result);
        }
    };
    return Awaiter { std::move(work) };
}

// Runs a task on the runtime and blocks the calling thread until it ends. For
// threads outside the runtime (tests, start-up); never call it on a worker of the
// asynchronous pool or on the main thread while the event loop runs.
template<typename T>
T block_on(Task<T> task)
{
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::conditional_t<std::is_void_v<T>, char, std::optional<T>> value {};
    };
    auto state = std::make_shared<State>();
    auto shared_task = std::make_shared<Task<T>>(std::move(task));
    spawn([state, shared_task]() -> Task<void> {
        if constexpr (std::is_void_v<T>)
            co_await std::move(*shared_task);
        else
            state->value.emplace(co_await std::move(*shared_task));
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished; });
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// One-shot channel: one value from a Sender to a Receiver. When the Sender goes
// without sending, the Receiver learns that the channel closed (std::nullopt).
template<typename T>
class OneShot {
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        bool closed = false;
        std::coroutine_handle<> waiter;
        std::condition_variable ready;
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept
        {
            if (this != &other) {
                close();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Sender() { close(); }

        // Sends the value; a second send does nothing.
        void send(T value) { finish(std::move(value)); }

    private:
        void close() { finish(std::nullopt); }
        void finish(std::optional<T> value)
        {
            if (!m_state)
                return;
            auto state = std::move(m_state);
            std::coroutine_handle<> waiter;
            {
                std::lock_guard lock(state->mutex);
                if (state->closed)
                    return;
                state->value = std::move(value);
                state->closed = true;
                waiter = std::exchange(state->waiter, nullptr);
                state->ready.notify_all();
            }
            if (waiter)
                post([waiter] { waiter.resume(); });
        }

        std::shared_ptr<State> m_state;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }

        // co_await receiver: the value, or std::nullopt when the sender was dropped unsent.
        bool await_ready()
        {
            std::lock_guard lock(m_state->mutex);
            return m_state->closed;
        }
        bool await_suspend(std::coroutine_handle<> h)
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return false;
            m_state->waiter = h;
            return true;
        }
        std::optional<T> await_resume() { return std::move(m_state->value); }

        // Blocking wait, for threads outside the asynchronous pool.
        std::optional<T> wait()
        {
            std::unique_lock lock(m_state->mutex);
            m_state->ready.wait(lock, [&] { return m_state->closed; });
            return std::move(m_state->value);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    static std::pair<Sender, Receiver> make()
    {
        auto state = std::make_shared<State>();
        return { Sender(state), Receiver(state) };
    }
};

template<typename T>
std::pair<typename OneShot<T>::Sender, typename OneShot<T>::Receiver> oneshot()
{
    return OneShot<T>::make();
}

} // namespace platform::runtime

/*
 * Releases GLib and GObject values when their holder is destroyed or reset, so early returns never
 * leak a reference. GObjectPtr counts references: a copy adds one with g_object_ref, and a move
 * hands the pointer over. GUniquePtr pairs std::unique_ptr with a GDeleter specialisation chosen
 * by the pointee type. GErrorOut frees whatever GError a call stored through out().
 * SignalConnection keeps a handler id together with a weak pointer to its instance, so
 * disconnecting after the instance is finalised does nothing.
 */
#pragma once

// RAII for GLib/GObject handles. Private to platform/: src/ never sees GLib.
//
// GObjectPtr<T>::adopt takes over a transfer-full reference; ::retain adds one and
// sinks a floating reference (every GTK 3 widget starts floating).
// GUniquePtr<T> frees plain GLib values through one deleter table.
// GErrorOut is the out-pointer for GError**.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace platform {

template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    GObjectPtr(std::nullptr_t) { }
    ~GObjectPtr() { reset(); }

    // The caller gives up the reference it holds; no reference is added, and reset() later drops
    // that same one.
    static GObjectPtr adopt(T* ptr)
    {
        GObjectPtr p;
        p.m_ptr = ptr;
        return p;
    }
    // A null pointer gives an empty holder. For an object that is not floating, g_object_ref_sink
    // just adds a reference.
    static GObjectPtr retain(T* ptr)
    {
        GObjectPtr p;
        if (ptr)
            p.m_ptr = static_cast<T*>(g_object_ref_sink(ptr));
        return p;
    }

    GObjectPtr(const GObjectPtr& other)
        : m_ptr(other.m_ptr ? static_cast<T*>(g_object_ref(other.m_ptr)) : nullptr)
    {
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_ptr(std::exchange(other.m_ptr, nullptr))
    {
    }
    // Taking the argument by value lets one operator serve both copy and move. The argument is
    // copied or moved in and then swapped, and the old pointer is unreffed when the argument dies.
    // This also makes self-assignment harmless.
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    void reset()
    {
        if (auto* p = std::exchange(m_ptr, nullptr))
            g_object_unref(p);
    }
    // Hands the reference to the caller without unreffing it and leaves the holder empty.
    T* release() { return std::exchange(m_ptr, nullptr); }
    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr; }

private:
    T* m_ptr = nullptr;
};

template<typename T>
struct GDeleter;

// Defines the GDeleter specialisation for one pointee type, so GUniquePtr<Type> frees through
// Function. A type with no entry has no GDeleter definition, and GUniquePtr of it does not
// compile.
#define KESTRAFEL_GLIB_DELETER(Type, Function)                                                                         \
    template<>                                                                                                         \
    struct GDeleter<Type> {                                                                                            \
        void operator()(Type* p) const noexcept { Function(p); }                                                       \
    };

// char is freed with g_free. gchar* names a NULL-terminated string vector (a GUniquePtr<gchar*>
// holds a gchar**), which g_strfreev frees together with its strings.
KESTRAFEL_GLIB_DELETER(char, g_free)
KESTRAFEL_GLIB_DELETER(gchar*, g_strfreev)
KESTRAFEL_GLIB_DELETER(GError, g_error_free)
KESTRAFEL_GLIB_DELETER(GVariant, g_variant_unref)
KESTRAFEL_GLIB_DELETER(GVariantIter, g_variant_iter_free)
KESTRAFEL_GLIB_DELETER(GBytes, g_bytes_unref)
KESTRAFEL_GLIB_DELETER(GMainLoop, g_main_loop_unref)
KESTRAFEL_GLIB_DELETER(GMainContext, g_main_context_unref)
KESTRAFEL_GLIB_DELETER(GSource, g_source_unref)
KESTRAFEL_GLIB_DELETER(GHashTable, g_hash_table_unref)
KESTRAFEL_GLIB_DELETER(GKeyFile, g_key_file_unref)
KESTRAFEL_GLIB_DELETER(GList, g_list_free)

#undef KESTRAFEL_GLIB_DELETER

template<typename T>
using GUniquePtr = std::unique_ptr<T, GDeleter<T>>;

// Out-pointer for GError**: `GErrorOut error; f(..., error.out()); if (error) ...`.
class GErrorOut {
public:
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error; }
    const GError* get() const { return m_error; }
    // Gives empty text rather than null when no error was set, so the result can be printed
    // without a check.
    const char* message() const { return m_error ? m_error->message : ""; }
    bool matches(GQuark domain, int code) const { return m_error && g_error_matches(m_error, domain, code); }
    ~GErrorOut()
    {
        if (m_error)
            g_error_free(m_error);
    }

private:
    GError* m_error = nullptr;
};

// A GSignal connection that disconnects itself.
class SignalConnection {
public:
    SignalConnection() = default;
    // Registering m_instance as a weak pointer lets GObject null it when the instance is
    // finalised; disconnect() then skips the handler.
    SignalConnection(gpointer instance, gulong id)
        : m_instance(instance)
        , m_id(id)
    {
        g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    // Drops this object's own connection first. It then moves the weak-pointer registration from
    // the other's field to this one's; otherwise finalisation would null only the moved-from
    // field.
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_instance = other.m_instance;
            m_id = other.m_id;
            if (m_instance) {
                g_object_remove_weak_pointer(G_OBJECT(m_instance), &other.m_instance);
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
            }
            other.m_instance = nullptr;
            other.m_id = 0;
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    // Repeated calls, and calls after the instance was finalised, do nothing, because m_instance
    // is null then.
    void disconnect()
    {
        if (m_instance) {
            g_signal_handler_disconnect(m_instance, m_id);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

} // namespace platform

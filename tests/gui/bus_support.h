#pragma once

// D-Bus support for GUI tests: a private dbus-daemon, and peers on it (each a
// connection of its own, so each has its own unique name) that own well-known
// names, answer method calls and send signals. Main thread; method calls to a
// peer are answered while the main loop turns.

#include "platform/base/glib_ptr.h"

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

private:
    GPid m_pid = 0;
    std::string m_address;
};

// A method handler: gets the call's parameters and answers through the invocation
// (now or later).
using MethodHandler = std::function<void(GDBusMethodInvocation*, GVariant* parameters)>;

class BusPeer {
public:
    explicit BusPeer(const std::string& address);
    ~BusPeer();
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    std::string unique_name() const;
    // Becomes the primary owner of the name; false when somebody else is.
    bool own(const std::string& name);
    void release(const std::string& name);

    // Serves one interface at a path; `introspection` is the node's XML. Methods of
    // the interface go to handlers by name.
    void serve(const std::string& path, const std::string& introspection,
        std::vector<std::pair<std::string, MethodHandler>> handlers);

    // Sends a signal (to everybody, or to one destination) and waits until the bus
    // has routed it: a round trip to the bus follows it on the same connection.
    void emit(const char* destination, const std::string& path, const std::string& interface, const std::string& member,
        GVariant* parameters);

    // Unique names of the bus's other connections.
    std::vector<std::string> unique_names() const;

    GDBusConnection* connection() const { return m_connection.get(); }

    struct Served;

private:
    platform::GObjectPtr<GDBusConnection> m_connection;
    std::vector<std::unique_ptr<Served>> m_served;
};

} // namespace test_support

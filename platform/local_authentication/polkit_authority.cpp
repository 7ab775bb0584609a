// The polkit authority over GDBus, on a private system-bus connection per check:
// a check waits for the user, so it never shares a connection with anything else.

#include "platform/local_authentication/polkit_authority.h"

#include "platform/base/glib_ptr.h"

#include <gio/gio.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace platform::local_authentication::detail {

namespace {

// polkit's well-known bus name, object path and interface of its authority.
constexpr const char* authority_name = "org.freedesktop.PolicyKit1";
constexpr const char* authority_path = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* authority_interface = "org.freedesktop.PolicyKit1.Authority";
// CheckAuthorizationFlags.AllowUserInteraction.
constexpr guint32 allow_user_interaction = 1;

} // namespace

// An unreadable file reads as empty; for "1234 (a) b) S 1 ..." the last ")" is taken, so field 3
// is "S".
Result<std::uint64_t> process_start_time()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) is in parentheses and may hold spaces and ")":
    // fields are counted after its last ")".
    if (stat.empty())
        return Error("/proc/self/stat: cannot be read");
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return Error("/proc/self/stat: unexpected format");
    std::size_t position = close + 1;
    // Each pass skips a run of spaces and takes the token up to the next space; only field 22 is
    // parsed.
    for (int field = 3; field <= 22; ++field) {
        while (position < stat.size() && stat[position] == ' ')
            ++position;
        auto end = stat.find(' ', position);
        if (end == std::string::npos)
            end = stat.size();
        if (field == 22) {
            std::uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(stat.data() + position, stat.data() + end, value);
            // The whole token must be digits and nonempty, so a line that ends before field 22 is
            // an error.
            if (ec != std::errc() || ptr != stat.data() + end || position == end)
                return Error("/proc/self/stat: unexpected format");
            return value;
        }
        position = end;
    }
    return Error("/proc/self/stat: unexpected format");
}

Result<void> check_authorization(std::string_view action, std::string_view reason)
{
    // Read first, so a failure returns before any bus connection is made.
    auto start_time = process_start_time();
    if (!start_time)
        return start_time.error();

    GErrorOut error;
    GUniquePtr<char> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error.out()));
    if (!address)
        return Error(error.message());
    // A connection made from the address, rather than the process's shared bus connection; the
    // flags make it authenticate as a client and register with the bus.
    auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(address.get(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    if (!connection)
        return Error(error.message());

    GVariantBuilder subject;
    g_variant_builder_init(&subject, G_VARIANT_TYPE("a{sv}"));
    // polkit matches the subject by pid and start time together, so another process that later
    // reuses the pid does not match.
    g_variant_builder_add(&subject, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(getpid())));
    g_variant_builder_add(&subject, "{sv}", "start-time", g_variant_new_uint64(*start_time));
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
    // Copied into std::string because a string_view need not end in a zero byte, and c_str does.
    std::string message(reason);
    g_variant_builder_add(&details, "{ss}", "polkit.message", message.c_str());
    std::string action_id(action);

    // No time-out: the authority answers when the user has answered the prompt.
    GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(connection.get(), authority_name, authority_path,
        authority_interface, "CheckAuthorization",
        g_variant_new(
            "((sa{sv})sa{ss}us)", "unix-process", &subject, action_id.c_str(), &details, allow_user_interaction, ""),
        G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, error.out()));
    if (!reply)
        return Error(error.message());
    gboolean authorized = FALSE;
    gboolean challenge = FALSE;
    // The reply is authorized, challenge and a details dictionary; the dictionary is not fetched
    // and challenge is not used.
    g_variant_get(reply.get(), "((bba{ss}))", &authorized, &challenge, nullptr);
    if (!authorized)
        return Error("not authorized");
    return {};
}

} // namespace platform::local_authentication::detail

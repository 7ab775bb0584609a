// The general pasteboard on the X11 CLIPBOARD selection, through GtkClipboard.
//
// Every write claims the selection anew with a fresh owner object, so that GTK's
// clear callback can tell the claim it ends from later ones. The content lives
// here while the claim is this application's and is wiped as soon as it is not.

#include "platform/appkit/pasteboard.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/main_thread.h"

#include <gtk/gtk.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform::appkit {

namespace {

// nspasteboard.org's marker for secrets, and the hint KDE's Klipper and most
// other Linux clipboard managers read instead.
constexpr std::string_view concealed_type = "org.nspasteboard.ConcealedType";
constexpr const char* password_manager_hint = "x-kde-passwordManagerHint";
constexpr std::string_view password_manager_hint_secret = "secret";

// What a cleared pasteboard offers as text. Never a null pointer: GTK's
// conversion to STRING reads it even when the length is 0.
constexpr std::string_view empty_text = "";

// The targets under which a string of pasteboard_type_string is offered.
constexpr const char* text_targets[] = { "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT" };

struct Item {
    std::string type;
    std::string bytes;
};

struct Offer {
    std::string target;
    std::optional<std::size_t> item; // none: `fixed` is the content
    bool text = false;
    std::string_view fixed;
};

struct State {
    GtkClipboard* clipboard = nullptr; // owned by GTK for the display's life
    // The owner object of GTK's current claim, kept until GTK ends that claim:
    // dropping it earlier would make GTK release the selection, whoever owns it.
    GObjectPtr<GObject> owner;
    // Whether the claim still holds this application's content.
    bool ours = false;
    std::vector<Item> items;
    std::vector<Offer> offers;
    std::int64_t change_count = 0;
};

void wipe(std::string& bytes)
{
    explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

void forget_content(State& state)
{
    for (auto& item : state.items)
        wipe(item.bytes);
    state.items.clear();
    state.offers.clear();
    state.ours = false;
}

// Asks the X server who owns CLIPBOARD now: GTK learns of a new owner only when
// it reads the event, which may still be queued.
bool selection_is_ours(const State& state)
{
    auto* display = gtk_clipboard_get_display(state.clipboard);
    return gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) != nullptr;
}

void on_owner_change(GtkClipboard* clipboard, GdkEvent*, gpointer data) noexcept
{
    auto& state = *static_cast<State*>(data);
    // Our own claims report here too; only another owner changes the count.
    if (!state.ours || gtk_clipboard_get_owner(clipboard) != state.owner.get())
        ++state.change_count;
}

State& state()
{
    static State the_state = [] {
        State s;
        s.clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        return s;
    }();
    static bool connected = false;
    if (!connected) {
        connected = true;
        // Lives as long as the process, like the clipboard object.
        g_signal_connect(the_state.clipboard, "owner-change", G_CALLBACK(on_owner_change), &the_state);
    }
    return the_state;
}

void on_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) noexcept
{
    auto& s = state();
    if (!s.ours || owner != s.owner.get() || info >= s.offers.size())
        return;
    const auto& offer = s.offers[info];
    std::string_view bytes = offer.item ? std::string_view(s.items[*offer.item].bytes) : offer.fixed;
    if (offer.text) {
        gtk_selection_data_set_text(data, bytes.data(), static_cast<gint>(bytes.size()));
        return;
    }
    gtk_selection_data_set(data, gdk_atom_intern(offer.target.c_str(), FALSE), 8,
        reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void on_clear(GtkClipboard*, gpointer owner) noexcept
{
    auto& s = state();
    if (owner != s.owner.get())
        return; // a claim that a later one of ours replaced
    // GTK has already let go of the owner object; this releases it.
    auto ended = std::move(s.owner);
    if (s.ours) {
        ++s.change_count;
        forget_content(s);
    }
}

bool claim(State& s)
{
    s.offers.clear();
    bool concealed = false;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        if (s.items[i].type == pasteboard_type_string) {
            for (auto* target : text_targets)
                s.offers.push_back(Offer { target, i, true, {} });
        } else {
            s.offers.push_back(Offer { s.items[i].type, i, false, {} });
        }
        concealed = concealed || s.items[i].type == concealed_type;
    }
    if (concealed)
        s.offers.push_back(Offer { password_manager_hint, std::nullopt, false, password_manager_hint_secret });
    // Nothing written (a clear): empty text, since GTK cannot claim the selection
    // without a target.
    if (s.items.empty()) {
        for (auto* target : text_targets)
            s.offers.push_back(Offer { target, std::nullopt, true, empty_text });
    }

    std::vector<GtkTargetEntry> targets;
    for (std::size_t i = 0; i < s.offers.size(); ++i)
        targets.push_back(GtkTargetEntry { const_cast<gchar*>(s.offers[i].target.c_str()), 0, static_cast<guint>(i) });

    auto owner = GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    auto* raw_owner = owner.get();
    // The previous owner object goes only after GTK has moved to the new claim.
    auto previous = std::exchange(s.owner, std::move(owner));
    s.ours = true;
    bool claimed = gtk_clipboard_set_with_owner(
        s.clipboard, targets.data(), static_cast<guint>(targets.size()), on_get, on_clear, raw_owner);
    previous.reset();
    if (!claimed) {
        s.owner.reset();
        forget_content(s);
    }
    return claimed;
}

} // namespace

Pasteboard Pasteboard::general()
{
    assert_main_thread();
    (void)state();
    return Pasteboard();
}

std::int64_t Pasteboard::clear_contents()
{
    assert_main_thread();
    auto& s = state();
    ++s.change_count;
    forget_content(s);
    // Like AppKit's clearContents, this takes the pasteboard with nothing on it.
    // Releasing the selection instead would leave a reader whose request was
    // already on its way without any answer, and would let a clipboard manager
    // restore what it held before.
    (void)claim(s);
    return s.change_count;
}

bool Pasteboard::set_string(std::string_view text, std::string_view type)
{
    assert_main_thread();
    auto& s = state();
    if (!s.ours)
        forget_content(s);
    ++s.change_count;
    bool replaced = false;
    for (auto& item : s.items) {
        if (item.type == type) {
            wipe(item.bytes);
            item.bytes.assign(text);
            replaced = true;
        }
    }
    if (!replaced)
        s.items.push_back(Item { std::string(type), std::string(text) });
    return claim(s);
}

std::int64_t Pasteboard::change_count()
{
    assert_main_thread();
    auto& s = state();
    if (s.ours && !selection_is_ours(s)) {
        ++s.change_count;
        forget_content(s);
    }
    return s.change_count;
}

} // namespace platform::appkit

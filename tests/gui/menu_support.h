#pragma once

// Support for the GUI tests of the menus and the hot keys: the main-loop pump
// with a deadline, the menu bar of a window as labels, clicks on its entries,
// script evaluation, and running the X tools. Main thread.

#include "../support/main_loop.h"
#include "platform/webview/window.h"

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace menu_test_support {

using namespace std::chrono_literals;

using test_support::pump_until;

// Runs an X tool (xdotool ...) without a shell and waits for it; true on status 0.
bool run(const std::vector<std::string>& argv);

// Presents the window and waits until it is the active toplevel.
bool focus(const platform::webview::Window&);

// A menu as labels: a submenu is "title" followed by its children in brackets,
// a separator "-", mnemonic underscores removed.
struct MenuNode {
    std::string label;
    std::string accelerator; // as GTK shows it ("<Primary>r"); empty when none
    std::vector<MenuNode> children;
    bool operator==(const MenuNode&) const = default;
    friend void PrintTo(const MenuNode& node, std::ostream* out)
    {
        *out << node.label;
        if (!node.accelerator.empty())
            *out << " (" << node.accelerator << ")";
        if (!node.children.empty()) {
            *out << " [";
            for (auto& child : node.children) {
                PrintTo(child, out);
                *out << (&child == &node.children.back() ? "" : ", ");
            }
            *out << "]";
        }
    }
};

// The menu bar at the top of the window, or nothing.
std::optional<std::vector<MenuNode>> menu_bar(const platform::webview::Window&);

// Activates the entry at the path of labels, as a click does; false when missing.
bool click(const platform::webview::Window&, const std::vector<std::string>& path);

// Evaluates a script in the window's page; its value as JSON text, or nothing.
std::optional<std::string> eval(const platform::webview::Window&, const std::string& script);

} // namespace menu_test_support

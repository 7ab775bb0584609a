#pragma once

#include "platform/webview/app.h"
#include "platform/webview/window.h"

#include <string>

namespace platform::webview {

class WindowBuilder {
public:
    WindowBuilder(App app, std::string label, WebviewUrl content);

    WindowBuilder& title(std::string);
    WindowBuilder& inner_size(double width, double height);
    WindowBuilder& min_inner_size(double width, double height);
    WindowBuilder& resizable(bool);
    WindowBuilder& visible(bool);
    WindowBuilder& decorations(bool);
    WindowBuilder& always_on_top(bool);
    WindowBuilder& visible_on_all_workspaces(bool);
    // A script run at document start in the top-level document only.
    WindowBuilder& initialization_script(std::string);
    WindowBuilder& on_navigation(NavigationHandler);
    WindowBuilder& on_new_window(NewWindowHandler);
    WindowBuilder& on_page_load(PageLoadHandler);
    // Asked when the response for the window's top-level document arrives (its
    // final address, after any redirects), before any of it is shown or runs:
    // false drops it, and the window keeps the page it shows.
    WindowBuilder& on_document_response(NavigationHandler);

    // Main thread.
    Result<Window> build();

    struct Options {
        std::string label;
        WebviewUrl content;
        std::string title;
        LogicalSize inner_size { 800, 600 };
        std::optional<LogicalSize> min_inner_size;
        bool resizable = true;
        bool visible = true;
        bool decorations = true;
        bool always_on_top = false;
        bool visible_on_all_workspaces = false;
        std::vector<std::string> initialization_scripts;
        NavigationHandler navigation;
        NewWindowHandler new_window;
        PageLoadHandler page_load;
        NavigationHandler document_response;
    };

private:
    App m_app;
    Options m_options;
};

} // namespace platform::webview

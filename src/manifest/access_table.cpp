/*
 * Builds the command access table. Each name in ALLOWED_COMMANDS gets a row of three grants: the
 * local pages, the web origin and the development origin, each limited to the "main" and "quick"
 * window labels. The label patterns are compiled again for every grant, so 16 rows make 48
 * compilations. The first failure, from an origin or from a label pattern, ends the build and its
 * error is returned as it is.
 */
#include "manifest/access_table.h"

#include "manifest/settings.h"

#include <string>
#include <vector>

namespace manifest {

namespace {

using platform::Result;
using platform::bridge::GrantOrigin;

constexpr std::array<std::string_view, 2> WINDOW_LABELS { "main", "quick" };

// An origin that already failed passes its error through, and no label patterns are compiled for
// it.
Result<CommandGrant> make_grant(Result<GrantOrigin> origin)
{
    if (!origin)
        return std::move(origin).error();
    auto window_labels = platform::bridge::compile_label_patterns(WINDOW_LABELS);
    if (!window_labels)
        return std::move(window_labels).error();
    return CommandGrant { .origin = std::move(*origin), .window_labels = std::move(*window_labels) };
}

// The three grants of every row, in order: the shell's own pages, the web
// application, the development origin. Each row compiles its own.
Result<std::vector<CommandGrant>> make_row()
{
    std::vector<CommandGrant> grants;
    for (auto origin : { Result<GrantOrigin>(GrantOrigin::local()), GrantOrigin::remote(std::string(web_origin) + "/*"),
             GrantOrigin::remote(std::string(dev_origin) + "/*") }) {
        auto grant = make_grant(std::move(origin));
        if (!grant)
            return std::move(grant).error();
        grants.push_back(std::move(*grant));
    }
    return grants;
}

} // namespace

Result<CommandAccessTable> build_access_table()
{
    CommandAccessTable table;
    for (std::string_view command : ALLOWED_COMMANDS) {
        auto row = make_row();
        if (!row)
            return std::move(row).error();
        table.allowed.emplace(command, std::move(*row));
    }
    // This flag is set only once every row has been built.
    table.app_commands_checked = true;
    return table;
}

} // namespace manifest

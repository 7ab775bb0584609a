#pragma once

// A stand-in `xdg-open` for tests: a script in a temporary folder that records each
// argument it receives on a line of its own and exits with a chosen status. The
// folder becomes the whole PATH while the object lives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

class FakeLauncher {
public:
    // exit_status < 0: no xdg-open at all on PATH.
    explicit FakeLauncher(int exit_status)
    {
        std::string dir_template = (std::filesystem::temp_directory_path() / "fake-launcher-XXXXXX").string();
        if (!mkdtemp(dir_template.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_dir = dir_template;
        m_record = m_dir / "record";
        if (exit_status >= 0) {
            auto script = m_dir / "xdg-open";
            std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                                  << m_record.string() << "'\nexit " << exit_status << "\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
        if (const char* path = std::getenv("PATH"))
            m_saved_path = path;
        setenv("PATH", m_dir.c_str(), 1);
    }
    ~FakeLauncher()
    {
        setenv("PATH", m_saved_path.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    FakeLauncher(const FakeLauncher&) = delete;
    FakeLauncher& operator=(const FakeLauncher&) = delete;

    // Everything the launcher received so far, one argument a line.
    std::string record() const
    {
        std::ifstream in(m_record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_record;
    std::string m_saved_path;
};

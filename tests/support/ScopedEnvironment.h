// Test helpers: an environment variable set (or unset) for a scope, and a temporary folder that
// is removed with everything in it when it goes away.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testenv {

class ScopedEnv {
public:
    // A null value unsets the variable for the scope.
    ScopedEnv(const char* name, const char* value) : name(name) {
        const char* old = ::getenv(name);
        if (old) saved = old, hadValue = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() {
        if (hadValue)
            ::setenv(name, saved.c_str(), 1);
        else
            ::unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name;
    std::string saved;
    bool hadValue = false;
};

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel_test_XXXXXX").string();
        if (::mkdtemp(&pattern[0])) folder = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

}  // namespace testenv

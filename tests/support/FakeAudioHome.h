// Test helper: a temporary HOME for the scope, where a fake companion audio tool (a shell
// script) can be installed at the path the plug-in looks for.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/ScopedEnvironment.h"

namespace testenv {

class FakeAudioHome {
public:
    FakeAudioHome() : home("HOME", folder.path()) {}

    // Installs the tool with this shell body after a line that records its arguments in
    // $HOME/args; $2 is the audio path.
    void installTool(const std::string& body) {
        std::string dir = folder.path();
        for (const char* part : {"/.config", "/tessaryvfx", "/tools"}) ::mkdir((dir += part).c_str(), 0755);
        const std::string tool = dir + "/tessary_audio";
        std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/args\"\n" << body << "\n";
        ::chmod(tool.c_str(), 0755);
    }
    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    const std::string& dir() const { return folder.path(); }

private:
    TempFolder folder;
    ScopedEnv home;
};

}  // namespace testenv

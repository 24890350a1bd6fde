// Addresses of the documentation and tool-download pages, and opening them in the browser.
#pragma once

#include <chrono>
#include <string>

// Where the pages live and how the plug-in names itself there.
struct URLSettings {
    std::string siteAddress;        // scheme and host, no trailing '/'
    std::string productIdentifier;  // the effect's name on the site
    std::string versionLabel;       // sent with every request
};

// The plug-in's own settings: the site address chosen at build time (QUORVEL_SITE_URL),
// the product "quorvel" and the plug-in's version.
URLSettings defaultURLSettings();

// The page address for an action: "help" gives the documentation page, "audio" the
// download page of the audio-analysis tool; any other action gives the empty string.
// Both carry the version and the current time in whole seconds since the Unix epoch.
std::string buildActionURL(const std::string& action, const URLSettings& settings);
// The same with the time given, in seconds since the Unix epoch.
std::string buildActionURL(const std::string& action, const URLSettings& settings, long long timestamp);

class URLOpener {
public:
    // Opens the address with the desktop's browser launcher "xdg-open", found only in the
    // absolute folders of PATH (never in the host's working folder) and started directly
    // (no shell) with the address as its only argument and none of the host's file
    // descriptors beyond the standard three. True when the launcher exited with status 0.
    // A launcher that has not exited within a few seconds is left to finish on its own
    // and gives false, so the host's interface thread is never held for long.
    static bool openURL(const std::string& url);
    // The same with the wait for the launcher's exit given.
    static bool openURL(const std::string& url, std::chrono::milliseconds launcherWait);

    // True for an address of the configured site: it starts with the site address,
    // followed by the end, '/', '?' or '#', and holds no white space or control
    // character. Anything else is logged and refused.
    static bool isAllowedURL(const std::string& url);
};

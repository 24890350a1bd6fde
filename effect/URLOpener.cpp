// Page addresses of the documentation site and the browser launcher that opens them.
#include "effect/URLOpener.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include "core/ChildProcess.h"
#include "core/Logger.h"

#ifndef QUORVEL_SITE_URL
#error "QUORVEL_SITE_URL (the documentation site address) must be set by the build"
#endif

namespace {

constexpr char kSiteAddress[] = QUORVEL_SITE_URL;
constexpr char kProductIdentifier[] = "quorvel";
constexpr char kVersionLabel[] = "1.0";
constexpr char kLauncher[] = "xdg-open";

// xdg-open hands the address to the browser and returns at once on a normal desktop;
// only a browser run in the foreground keeps it longer, and the interface thread that
// pressed the button must not wait for that.
constexpr std::chrono::milliseconds kLauncherWait{3000};

bool isControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// The address as it may appear in a log line: control characters as \xNN, so a crafted
// address cannot forge or break lines of the log.
std::string printable(const std::string& url) {
    std::string out;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The configured site address without trailing '/', so the boundary test below works
// whether or not the setting ends in one.
std::string siteBase() {
    std::string base = kSiteAddress;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

URLSettings defaultURLSettings() { return URLSettings{kSiteAddress, kProductIdentifier, kVersionLabel}; }

std::string buildActionURL(const std::string& action, const URLSettings& settings, long long timestamp) {
    std::string url;
    if (action == "help")
        url = settings.siteAddress + "/docs/" + settings.productIdentifier + "?product=" + settings.productIdentifier;
    else if (action == "audio")
        url = settings.siteAddress + "/audio" + "?product=" + settings.productIdentifier;
    else
        return std::string();
    return url + "&version=" + settings.versionLabel + "&timestamp=" + std::to_string(timestamp);
}

std::string buildActionURL(const std::string& action, const URLSettings& settings) {
    return buildActionURL(action, settings, static_cast<long long>(std::time(nullptr)));
}

bool URLOpener::isAllowedURL(const std::string& url) {
    for (unsigned char c : url) {
        if (isControlOrSpace(c)) {
            Logger::getInstance()->logMessage(LogLevel::ERROR, "URL contains white space or control characters: %s",
                                              printable(url).c_str());
            return false;
        }
    }
    const std::string base = siteBase();
    const bool startsWithBase = !base.empty() && url.compare(0, base.size(), base) == 0;
    // The site address must end at a boundary: "https://site.com.evil.net" and
    // "https://site.com@evil.net" start with "https://site.com" but lead elsewhere.
    const bool atBoundary = startsWithBase && (url.size() == base.size() || url[base.size()] == '/' ||
                                               url[base.size()] == '?' || url[base.size()] == '#');
    if (!atBoundary) {
        Logger::getInstance()->logMessage(LogLevel::ERROR, "URL does not match configured base URL: %s",
                                          printable(url).c_str());
        return false;
    }
    return true;
}

bool URLOpener::openURL(const std::string& url) { return openURL(url, kLauncherWait); }

bool URLOpener::openURL(const std::string& url, std::chrono::milliseconds launcherWait) {
    if (url.empty()) return false;
    if (!isAllowedURL(url)) return false;

    // The address travels as one argument of its own: no shell ever reads it.
    std::optional<ChildProcess> launcher = ChildProcess::start({kLauncher, url}, ChildOptions{});
    if (!launcher) return false;
    const std::optional<int> status = waitForExit(std::move(*launcher), launcherWait);
    return status && *status == 0;
}

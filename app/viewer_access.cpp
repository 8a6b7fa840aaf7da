/*
 * Makes the viewer's access token and decides which Host, Origin and Cookie headers are accepted.
 * The rules are built once from the token, the bind address and the port, and then only read. Host
 * names are lowered on both sides before they are compared.
 */
#include "viewer_access.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/random.h>
#include "app_error.h"

std::string makeAccessToken() {
    unsigned char bytes[16];
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are filled.
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw AppError("no random source for the access token");
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

bool sameToken(const std::string& given, const std::string& expected) {
    // An empty expected token matches nothing, not even an empty given one.
    if (given.size() != expected.size() || expected.empty()) return false;
    volatile unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i) diff = diff | static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

static std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool AccessRules::hostAllowed(const std::string& hostHeader) const {
    const std::string h = lower(hostHeader);
    return std::find(hosts.begin(), hosts.end(), h) != hosts.end();
}

bool AccessRules::originAllowed(const std::string& origin) const {
    const std::string o = lower(origin);
    return o.rfind("http://", 0) == 0 && hostAllowed(o.substr(7));
}

std::string AccessRules::cookieToken(const std::string& header) const {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(pos, end - pos);
        item.erase(0, item.find_first_not_of(' '));
        size_t eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == cookieName) return item.substr(eq + 1);
        pos = end + 1;
    }
    return {};
}

// The port must be the one really bound, not 0, as it becomes part of each host entry and of the
// cookie name.
AccessRules makeAccessRules(const std::string& token, const std::string& bindHost, int port) {
    AccessRules r;
    r.token = token;
    const std::string p = ":" + std::to_string(port);
    for (const std::string& h : {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]")})
        r.hosts.push_back(h + p);
    std::string b = lower(bindHost);
    // A bare IPv6 address gets the brackets it has in a Host header: "::1" on port 8080 becomes
    // "[::1]:8080", which is already listed and not added twice.
    if (b.find(':') != std::string::npos && b.front() != '[') b = "[" + b + "]";
    if (std::find(r.hosts.begin(), r.hosts.end(), b + p) == r.hosts.end()) r.hosts.push_back(b + p);
    // Cookies are not kept apart by port: one name per viewer port.
    r.cookieName = "tendrilla_view_" + std::to_string(port);
    return r;
}

#pragma once
// Who may use the viewer: a random token in the page's address, the Host header of this server
// (against DNS rebinding), and same-origin state changes.
#include <string>
#include <vector>

// 128 bits from the kernel's random source, as 32 hex digits. Throws AppError if none can be had.
std::string makeAccessToken();
// Compares in time that depends only on the lengths, not on where the texts differ.
bool sameToken(const std::string& given, const std::string& expected);

struct AccessRules {
    std::string token;
    std::vector<std::string> hosts; // Host header values accepted ("127.0.0.1:8080", ...)
    std::string cookieName;

    bool hostAllowed(const std::string& hostHeader) const;
    bool originAllowed(const std::string& origin) const; // "http://" + an accepted host
    // The token of a Cookie header for cookieName, or empty.
    std::string cookieToken(const std::string& cookieHeader) const;
};

AccessRules makeAccessRules(const std::string& token, const std::string& bindHost, int port);

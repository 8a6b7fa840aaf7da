#pragma once
// Bad input the user can fix: the command prints it as one line and exits non-zero; Python raises it.
#include <stdexcept>
#include <string>

class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
};

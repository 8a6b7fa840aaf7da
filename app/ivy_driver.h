#pragma once
// ZB_Ivy driven the way a host script drives it: by name, through the script engine's checks.
// The application never reaches into the plug-in's model.
#include <string>
#include <vector>
#include "fp.h"

class IvyDriver {
public:
    explicit IvyDriver(FPInterface* iface) : iface_(iface) {}
    FPInterface* iface() const { return iface_; }

    FPValue call(const std::string& function, const std::vector<FPValue>& args = {}) const;
    FPValue get(const std::string& property) const;
    void set(const std::string& property, const FPValue& value) const;

    // "NAME=VALUE" for any property: the text is converted by the property's registered type and
    // the value checked by its validator. Throws AppError with one line naming the problem.
    void assign(const std::string& assignment) const;

    std::vector<std::string> propertyNames() const;

private:
    FPInterface* iface_;
};

// The text of a value for a property of the given type; AppError when it is not one.
FPValue parsePropertyValue(const std::string& text, ParamType2 type);
// Up to `count` candidates nearest to name (edit distance, case ignored), nearest first.
std::vector<std::string> closestNames(const std::string& name, const std::vector<std::string>& candidates,
                                      size_t count = 3);
